// A missing agent program is reported; the usage screen of a second
// profile is shown.

import { after, describe, it } from 'node:test'
import assert from 'node:assert/strict'
import { join } from 'node:path'
import { FAKE_AGENT_TTY, FlowWindow, makeFlowHome, removeFlowHome } from './flowKit.mjs'
describe('errors and usage', () => {
  const flow = makeFlowHome()
  let win
  after(async () => {
    await win?.stop()
    removeFlowHome(flow)
  })

  it('reports a missing agent program, and shows the usage of a second profile', async () => {
    win = await FlowWindow.start(flow)
    await win.click('no-projects-new')
    await win.projectsCreate('Broken', flow.work)

    // The fake's usage screen needs its own profile: the probe starts the
    // agent without arguments.
    const settings = (await win.invoke('get_settings')).value
    settings.profiles = [
      { label: 'missing', binary: join(flow.home, 'no-such-claude'), configDir: null, language: null },
      { label: 'usage', binary: FAKE_AGENT_TTY, configDir: null, language: null },
    ]
    assert.equal((await win.invoke('save_settings_cmd', { settings })).ok, true)
    await win.ctrl('s')
    await win.waitFor('settings-dialog')
    await win.click('settings-close')
    await win.waitGone('settings-dialog')
    await win.until(async () => (await win.count('profile-select')) === 1, 'the profile choice')

    await win.runPrompt('Anything')
    const message = 'Binary path is invalid. Check the profile settings.'
    await win.until(async () => (await win.text('error-banner-text')) === `⚠ ${message}`, 'the error banner')
    assert.equal(await win.text('error-toast-text'), message)
    await win.until(async () => (await win.text('run-button')) === 'run', 'the run to end')

    const select = await win.element('profile-select')
    await select.sendKeys('usage')
    await win.until(
      async () => (await win.script('return document.querySelector(\'[data-testid="profile-select"]\').value')) === '1',
      'the usage profile',
    )
    await win.click('open-usage')
    await win.waitFor('usage-dialog')
    await win.until(async () => !(await win.exists('usage-loading')), 'the usage screen', 60000)
    assert.equal(await win.exists('usage-error'), false, await win.text('usage-error'))
    assert.ok((await win.count('usage-bar-row')) > 0, 'no usage bars')
    assert.ok(
      (await win.texts('usage-percent')).every((text) => /^\d+%$/.test(text)),
      JSON.stringify(await win.texts('usage-percent')),
    )
    await win.shot('errors-1-usage')
  })
})
