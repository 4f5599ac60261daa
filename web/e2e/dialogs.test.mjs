// The dialogs in the real window: the newest lies on top and alone hears Esc,
// the keyboard stays inside it, and the focus comes back when it closes.

import { after, before, describe, it } from 'node:test'
import assert from 'node:assert/strict'
import { Key } from 'selenium-webdriver'
import { mkdirSync, readdirSync, readFileSync, writeFileSync } from 'node:fs'
import { join } from 'node:path'
import { FlowWindow, makeFlowHome, removeFlowHome } from './flowKit.mjs'

// Where the focus is, told by the test id of the nearest element that has
// one, and whether it lies inside the dialog named.
const FOCUS = `
  const active = document.activeElement
  const dialog = document.querySelector('[data-testid="' + arguments[0] + '"]')
  return { inside: !!dialog && dialog.contains(active), at: active?.closest('[data-testid]')?.dataset.testid ?? active?.tagName }`

describe('dialogs', () => {
  const flow = makeFlowHome()
  let win
  before(async () => {
    win = await FlowWindow.start(flow)
    await win.click('no-projects-new')
    await win.projectsCreate('Dialogs', flow.work)
    await win.waitFor('atom-stream')
  })
  after(async () => {
    await win?.stop()
    removeFlowHome(flow)
  })

  it('opens the settings over the composer, and one Esc closes only the settings', async () => {
    await win.ctrl('k')
    await win.type('composer-input', 'a draft')
    await win.openSettings()

    const under = await win.script(`
      const box = document.querySelector('[data-testid="settings-dialog"]').getBoundingClientRect()
      const hit = document.elementFromPoint(box.left + box.width / 2, box.top + box.height / 2)
      return hit?.closest('[data-testid="settings-dialog"]') ? 'settings' : hit?.closest('[data-testid]')?.dataset.testid ?? null`)
    assert.equal(under, 'settings')
    assert.equal((await win.script(FOCUS, 'settings-dialog')).inside, true)
    await win.shot('dialogs-settings-over-composer')

    await win.escape()
    await win.waitGone('settings-dialog')
    // The focus comes back to the text area, and a composer closed by the
    // same key would have faded out by the time the fades have ended.
    await win.until(
      async () => (await win.script(FOCUS, 'composer-dialog')).at === 'composer-input',
      'the focus back in the composer',
    )
    await win.settled()
    assert.equal(await win.exists('composer-dialog'), true)
    assert.deepEqual(await win.script(FOCUS, 'composer-dialog'), { inside: true, at: 'composer-input' })

    await win.escape()
    await win.waitGone('composer-dialog')
    assert.equal(await win.script('return document.querySelector(\'[data-testid="composer-input"]\')'), null)
  })

  it('keeps the focus in the settings opened by Ctrl+S through 30 presses of Tab, and Shift+Tab too', async () => {
    await win.openSettings()
    const outside = []
    for (let press = 0; press < 30; press++) {
      await win.driver.actions().sendKeys(Key.TAB).perform()
      const focus = await win.script(FOCUS, 'settings-dialog')
      if (!focus.inside) outside.push(`${press + 1}: ${focus.at}`)
    }
    for (let press = 0; press < 10; press++) {
      await win.driver.actions().keyDown(Key.SHIFT).sendKeys(Key.TAB).keyUp(Key.SHIFT).perform()
      const focus = await win.script(FOCUS, 'settings-dialog')
      if (!focus.inside) outside.push(`shift ${press + 1}: ${focus.at}`)
    }
    assert.deepEqual(outside, [])
    await win.escape()
    await win.waitGone('settings-dialog')
  })

  it('closes the usage and project dialogs with Esc, and gives the focus back to the button that opened them', async () => {
    for (const [button, dialog] of [
      ['open-usage', 'usage-dialog'],
      ['project-edit', 'project-dialog'],
      ['open-guide', 'help-dialog'],
    ]) {
      // Reached by the keyboard, as a user who tabs to it would.
      await win.script('document.querySelector(`[data-testid="${arguments[0]}"]`).focus()', button)
      await win.driver.actions().sendKeys(Key.ENTER).perform()
      await win.waitFor(dialog)
      assert.equal((await win.script(FOCUS, dialog)).inside, true, dialog)
      await win.escape()
      await win.waitGone(dialog)
      assert.equal((await win.script(FOCUS, dialog)).at, button, dialog)
    }
  })
})

describe('the settings dialog over a file that cannot be read', () => {
  const flow = makeFlowHome()
  const folder = join(flow.home, '.orvalt')
  const file = join(folder, 'settings.json')
  const profile = (label) => ({ label, binary: '/usr/bin/claude', configDir: null, language: null })
  const broken = JSON.stringify(
    { profiles: ['one', 'two', 'three'].map(profile), notificationsEnabled: 'yes' },
    null,
    2,
  )
  let win
  before(async () => {
    mkdirSync(folder, { recursive: true })
    writeFileSync(file, broken)
    win = await FlowWindow.start(flow)
    await win.recordCalls()
  })
  after(async () => {
    await win?.stop()
    removeFlowHome(flow)
  })

  it('says why at its top, and replaces the file only once the user has agreed, keeping the old one beside it', async () => {
    const refused = await win.invoke('get_settings')
    assert.equal(refused.ok, false)
    assert.equal(await win.text('prompt-trigger'), 'settings could not be read — see Settings…')

    await win.ctrl('s')
    await win.waitFor('settings-load-error')
    assert.equal(await win.text('settings-load-error-reason'), refused.error)
    await win.shot('dialogs-settings-unreadable')

    await win.click('settings-save')
    await win.waitFor('settings-replace-confirm')
    assert.match(await win.text('settings-replace-question'), /will be replaced/)
    await win.click('settings-replace-cancel')
    await win.waitGone('settings-replace-confirm')
    // A save would have been sent as the answer was given, and a dialog
    // closed with it would have faded out once the fades have ended.
    await win.settled()
    assert.deepEqual(await win.calls('save_settings_cmd'), [])
    assert.equal(readFileSync(file, 'utf8'), broken)
    assert.equal(await win.exists('settings-dialog'), true)

    await win.click('settings-save')
    await win.click('settings-replace-continue')
    await win.waitGone('settings-dialog')
    assert.equal((await win.calls('save_settings_cmd')).length, 1)
    await win.until(async () => (await win.invoke('get_settings')).ok, 'the new file to be read')
    const kept = readdirSync(folder).filter((name) => name.startsWith('settings.json.unreadable-'))
    assert.equal(kept.length, 1, readdirSync(folder).join(', '))
    assert.equal(readFileSync(join(folder, kept[0]), 'utf8'), broken)
    await win.until(
      async () => (await win.text('prompt-trigger')) !== 'settings could not be read — see Settings…',
      'the prompt row to change',
    )
  })
})
