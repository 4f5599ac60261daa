// A restart on the same home: preferences, the project and the stored
// session come back; the session continues, is found and is deleted.

import { after, describe, it } from 'node:test'
import assert from 'node:assert/strict'
import { agentRecords, FlowWindow, makeFlowHome, removeFlowHome, result, writeSteps } from './flowKit.mjs'
const WHOLE_RUN = [
  { assistant_text: 'ANALYSIS: The zebrafish module greets twice.' },
  { assistant_text: 'PLAN:\n1. Greet once' },
  { assistant_text: 'STEP_COMPLETE: 1 Greets once now' },
  { assistant_text: 'REPORT: One greeting is left.\nTESTS:\n- greets once\nCLOSING: Done here.\nAWAITING_CLOSE' },
  result(),
]

const isCollapsed = (win, testId) =>
  win.script(
    'return document.querySelector(`[data-testid="${arguments[0]}"]`).classList.contains("is-collapsed")',
    testId,
  )

const panelWidth = (win) =>
  win.script(
    'return Math.round(document.querySelector(\'[data-testid="session-panel"]\').getBoundingClientRect().width)',
  )

describe('a restart on the same home', () => {
  const flow = makeFlowHome()
  let win
  after(async () => {
    await win?.stop()
    removeFlowHome(flow)
  })

  it('keeps the preferences and the project, and reopens, continues, finds and deletes the session', async () => {
    writeSteps(flow.scenario, WHOLE_RUN)
    win = await FlowWindow.start(flow)
    await win.click('no-projects-new')
    await win.projectsCreate('Keeper', flow.work)
    await win.runPrompt('Greet only once')
    await win.waitFor('closing-card')
    await win.until(async () => (await win.text('run-button')) === 'run', 'the run to end')
    const sessionId = agentRecords(flow)[0].parsed.session_id

    await win.click('theme-toggle')
    await win.click('focus-toggle')
    const handle = await win.element('drag-left')
    await win.driver
      .actions()
      .move({ origin: handle })
      .press()
      .move({ origin: 'pointer', x: 60, y: 0 })
      .release()
      .perform()
    const width = await panelWidth(win)
    assert.equal(width, 280)
    await win.stop()

    win = await FlowWindow.start(flow)
    assert.equal(await win.script("return document.documentElement.getAttribute('data-theme')"), 'light')
    assert.equal(await win.text('focus-toggle'), 'raw')
    assert.equal(await panelWidth(win), width)
    assert.equal(await win.text('project-selector-title'), 'Keeper')

    await win.click('session-row')
    await win.waitFor('closing-card')
    await win.waitFor('context-bar')
    const collapsed = {}
    for (const card of ['analysis-card', 'plan-card', 'report-card', 'tests-card', 'closing-card'])
      collapsed[card] = await isCollapsed(win, card)
    assert.deepEqual(collapsed, {
      'analysis-card': true,
      'plan-card': true,
      'report-card': true,
      'tests-card': true,
      'closing-card': false,
    })
    await win.shot('restart-1-reopened')

    writeSteps(flow.scenario, [{ assistant_text: 'ANALYSIS: Nothing else to do.' }, result()])
    await win.runPrompt('Anything else?')
    await win.until(() => agentRecords(flow).length === 2, 'the later prompt')
    const later = agentRecords(flow)[1].parsed
    assert.deepEqual([later.session_flag, later.session_id, later.prompt], ['--resume', sessionId, 'Anything else?'])
    await win.until(async () => (await win.text('run-button')) === 'run', 'the later run to end')

    // While a session is open it heads the list even when the search
    // misses it; so the miss is searched once it is deleted.
    await win.type('session-search', 'zebrafish')
    await win.until(
      async () => (await win.count('session-row')) === 1 && (await win.text('session-row-date')) !== '',
      'the session found',
    )
    await win.type('session-search', ' ')
    await win.script('document.querySelector(\'[data-testid="session-row-delete"]\').click()')
    await win.click('delete-session-confirm')
    await win.until(async () => (await win.count('session-row')) === 0, 'the row to go')
    assert.equal(await win.exists('save-session'), false)
    await win.type('session-search', 'quokkaless')
    await win.until(async () => (await win.text('session-list-message')) === 'No results.', 'no results')
    assert.equal(await win.count('atom-card'), 0)
  })
})
