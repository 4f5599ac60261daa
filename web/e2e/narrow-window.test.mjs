// A narrow window in the real program: the side panels give way so the
// stream keeps half the width, the context bar keeps its counts and cost,
// and the chosen widths come back when the window grows.

import { after, before, describe, it } from 'node:test'
import assert from 'node:assert/strict'
import { mkdirSync } from 'node:fs'
import { join } from 'node:path'
import { FlowWindow, makeFlowHome, removeFlowHome, result, writeSteps } from './flowKit.mjs'

const RUN = [
  { assistant_text: 'ANALYSIS:\nThe greeting lives in hello.txt.' },
  { out: JSON.stringify({ type: 'user', tool_use_result: { type: 'create', filePath: 'hello.txt' } }) },
  { assistant_text: 'REPORT: The greeting now says hello.\nCLOSING: Nothing is left to do.\nAWAITING_CLOSE' },
  result({ total_cost_usd: 0.1234 }),
]

// The widths the panels are drawn at, the stream's, and whether the counts
// and the cost of the context bar fit: their text whole, and inside the
// bar's visible part.
const LAYOUT = `
  const width = (id) => Math.round(document.querySelector('[data-testid="' + id + '"]').getBoundingClientRect().width)
  const items = document.querySelector('.context-items').getBoundingClientRect()
  const fit = {}
  for (const id of ['context-events', 'context-cost']) {
    const element = document.querySelector('[data-testid="' + id + '"]')
    const box = element?.getBoundingClientRect()
    fit[id] = !!element && element.scrollWidth <= element.clientWidth + 1 && box.right <= items.right + 0.5
  }
  const dir = document.querySelector('[data-testid="context-dir"]')
  return {
    window: window.innerWidth,
    left: width('session-panel'),
    right: width('orvalt-panel'),
    centre: Math.round(document.querySelector('.centre').getBoundingClientRect().width),
    fit,
    dirVisible: !!dir && dir.clientWidth > 0,
    stored: [localStorage.getItem('orvalt:leftWidth'), localStorage.getItem('orvalt:rightWidth')],
  }`

describe('a narrow window', () => {
  const flow = makeFlowHome()
  const folder = join(flow.work, 'clients', 'a-rather-long-customer-folder-name', 'services', 'greeting')
  let win
  before(async () => {
    mkdirSync(folder, { recursive: true })
    writeSteps(flow.scenario, RUN)
    win = await FlowWindow.start(flow)
    await win.click('no-projects-new')
    await win.projectsCreate('Narrow', folder)
    await win.runPrompt('Greet the user')
    await win.waitFor('closing-card')
    await win.until(async () => (await win.text('run-button')) === 'run', 'the run to end')
    await win.click('session-row')
    await win.waitFor('context-bar')
  })
  after(async () => {
    await win?.stop()
    removeFlowHome(flow)
  })

  async function resize(width, height) {
    await win.driver.manage().window().setRect({ width, height })
    await win.until(async () => (await win.script('return window.innerWidth')) === width, `the window at ${width}`)
  }

  it('gives the stream half the width at 900 and 800, keeps the bar whole, and restores the chosen widths', async () => {
    for (const [width, left, right] of [
      [900, 187, 255],
      [800, 165, 226],
    ]) {
      await resize(width, 600)
      await win.shot(`narrow-${width}x600`)
      const layout = await win.script(LAYOUT)
      assert.deepEqual([layout.left, layout.right], [left, right], JSON.stringify(layout))
      assert.ok(layout.centre >= width / 2, JSON.stringify(layout))
      assert.deepEqual(layout.fit, { 'context-events': true, 'context-cost': true }, JSON.stringify(layout))
      assert.equal(layout.dirVisible, true)
      assert.deepEqual(layout.stored, [null, null])
      assert.equal(await win.text('context-cost'), '$0.1234')
    }

    await resize(1200, 800)
    const layout = await win.script(LAYOUT)
    assert.deepEqual([layout.left, layout.right], [220, 300])
  })
})
