// Settings that cannot be read are never overwritten by automatic saves.

import { after, describe, it } from 'node:test'
import assert from 'node:assert/strict'
import { readFileSync, writeFileSync } from 'node:fs'
import { join } from 'node:path'
import { FlowWindow, makeFlowHome, removeFlowHome } from './flowKit.mjs'
describe('settings that cannot be read', () => {
  const flow = makeFlowHome()
  let win
  after(async () => {
    await win?.stop()
    removeFlowHome(flow)
  })

  it('are never overwritten, and the legacy folder moves only once they can be read', async () => {
    win = await FlowWindow.start(flow)
    await win.click('no-projects-new')
    await win.projectsCreate('Keeper', null)
    await win.script("localStorage.setItem('orvalt:workingDir', arguments[0])", flow.work)
    await win.stop()

    const file = join(flow.home, '.orvalt', 'settings.json')
    const broken = JSON.stringify({ profiles: [], veltisEnabled: false, veltisTimeoutSecs: 2.5 }, null, 2)
    writeFileSync(file, broken)
    win = await FlowWindow.start(flow)
    await win.recordCalls()
    const refused = await win.invoke('get_settings')
    assert.equal(refused.ok, false)
    assert.match(refused.error, /^parsing \/.*\/\.orvalt\/settings\.json: .*`veltisTimeoutSecs`$/)
    assert.equal(await win.text('folder-path'), flow.work)
    await win.click('folder-clear')
    await win.until(async () => (await win.text('folder-path')) === null, 'the folder cleared')
    await win.click('veltis-toggle')
    // The switch flips in memory and its save is refused at once, before
    // anything is sent.
    await win.until(
      async () => (await win.attribute('veltis-toggle', 'title')).startsWith('Veltis: ON'),
      'the switch to flip',
    )
    assert.deepEqual(await win.calls('save_settings_cmd'), [])
    assert.equal(readFileSync(file, 'utf8'), broken)
    assert.equal(await win.script("return localStorage.getItem('orvalt:workingDir')"), flow.work)
    await win.stop()

    writeFileSync(file, JSON.stringify({ profiles: [], veltisEnabled: false, veltisTimeoutSecs: 3 }, null, 2))
    win = await FlowWindow.start(flow)
    await win.until(
      async () => (await win.script("return localStorage.getItem('orvalt:workingDir')")) === null,
      'the legacy key to go',
    )
    assert.equal((await win.invoke('get_settings')).value.lastWorkingDir, flow.work)
    assert.equal(await win.text('folder-path'), flow.work)
  })
})
