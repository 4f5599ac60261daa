// Events of a stopped run that arrive after another session is opened
// never reach that session.

import { after, describe, it } from 'node:test'
import assert from 'node:assert/strict'
import { agentRecords, FlowWindow, makeFlowHome, removeFlowHome, result, writeSteps } from './flowKit.mjs'
describe('a late plan after a switch', () => {
  const flow = makeFlowHome()
  let win
  after(async () => {
    await win?.stop()
    removeFlowHome(flow)
  })

  it('never shows or stores the stopped run plan in the session opened next', async () => {
    writeSteps(flow.scenario, [{ assistant_text: 'ANALYSIS: Session B is short.' }, result()])
    win = await FlowWindow.start(flow)
    await win.click('no-projects-new')
    await win.projectsCreate('Switcher', flow.work)
    await win.type('session-title', 'Session B')
    await win.runPrompt('Be short')
    await win.until(async () => (await win.text('run-button')) === 'run', 'session B to end')
    const sessionB = agentRecords(flow)[0].parsed.session_id
    await win.collect(['session:complete'])

    for (let round = 0; round < 3; round++) {
      writeSteps(flow.scenario, [
        { assistant_text: 'ANALYSIS: Session A plans.' },
        { assistant_text: `PLAN:\n1. A's step of round ${round}\n2. Another step of A` },
        { hang: true },
      ])
      await win.click('new-session')
      await win.runPrompt(`Plan something, round ${round}`)
      await win.waitFor('stop-button')
      await win.until(() => agentRecords(flow).length === round + 2, 'session A to start')
      const sessionA = agentRecords(flow)[round + 1].parsed.session_id
      await win.waitFor('analysis-card')
      await win.click('stop-button')
      await win.until(async () => !(await win.exists('stop-button')), 'the stop')
      const rows = await win.driver.findElements({ css: '[data-testid="session-row"]' })
      for (const row of rows) {
        if ((await row.getAttribute('title')).includes(sessionB)) await row.click()
      }
      await win.until(
        async () =>
          (await win.script('return document.querySelector(\'[data-testid="session-title"]\').value')) === 'Session B',
        'session B to open',
      )
      // Its end is the stopped run's last event: whatever came late has come.
      await win.untilSeen(
        (events) => events.some((e) => e.sessionId === sessionA),
        `round ${round}: the end of the stopped run`,
      )
      assert.equal(await win.exists('plan-card'), false, `round ${round}: a plan on screen`)
      const stored = await win.invoke('load_session', { sessionId: sessionB })
      assert.equal(stored.ok, true)
      assert.deepEqual(
        stored.value.filter((atom) => atom.content.includes('PLAN')),
        [],
        `round ${round}: a plan stored`,
      )
    }
  })
})
