// Auto-continue in a step-by-step run: ticked before the next confirmation,
// it sends CONTINUE by itself, and only once the agent that stopped has
// exited, so two agents never work on one session at once.

import { after, describe, it } from 'node:test'
import assert from 'node:assert/strict'
import { agentLog, agentRecords, FlowWindow, makeFlowHome, removeFlowHome, result, writeSteps } from './flowKit.mjs'

describe('auto-continue', () => {
  const flow = makeFlowHome()
  let win
  after(async () => {
    await win?.stop()
    removeFlowHome(flow)
  })

  it('continues by itself after the lingering agent has exited', async () => {
    writeSteps(flow.scenario, [
      {
        by_prompt: {
          first: [
            { assistant_text: 'ANALYSIS: Two steps.\nPLAN:\n1. First\n2. Second\nAWAITING_CONFIRMATION' },
            result(),
          ],
          CONTINUE: [
            // The stop line first, then the agent lingers before it exits.
            [{ assistant_text: 'STEP_COMPLETE: 1 First done\nAWAITING_CONFIRMATION' }, { sleep_ms: 3000 }, result()],
            [
              { assistant_text: 'STEP_COMPLETE: 2 Second done\nREPORT: Both done.\nCLOSING: Done.\nAWAITING_CLOSE' },
              result(),
            ],
          ],
        },
      },
    ])
    win = await FlowWindow.start(flow)
    await win.click('no-projects-new')
    await win.projectsCreate('Stepper', flow.work)

    // Step by step: the box unticked for the first run.
    await win.ctrl('k')
    await win.click('composer-advanced-toggle')
    await win.click('composer-auto-confirm')
    await win.runPrompt('Do it in two steps')
    await win.waitFor('panel-footer')
    await win.until(async () => (await win.text('run-button')) === 'run', 'the plan stop')
    assert.equal(
      agentRecords(flow)[0].parsed.append.some((text) => text.includes('AWAITING_CONFIRMATION')),
      true,
    )

    // Ticked again while the agent waits after the plan, then closed.
    await win.ctrl('k')
    await win.click('composer-advanced-toggle')
    await win.click('composer-auto-confirm')
    assert.equal(await win.exists('composer-auto-badge'), true)
    // Esc belongs to the text area.
    await win.click('composer-input')
    await win.escape()
    await win.waitGone('composer-dialog')

    await win.click('panel-continue')
    await win.until(() => agentRecords(flow).length === 3, 'the automatic continuation', 30000)
    const log = agentLog(flow)
    const secondStart = log.filter((e) => e.event === 'start')[1]
    const secondExit = log.find((e) => e.event === 'exit' && e.pid === secondStart.pid)
    const third = log.filter((e) => e.event === 'start')[2]
    assert.ok(secondExit, JSON.stringify(log))
    assert.equal(third.parsed.prompt, 'CONTINUE')
    assert.ok(
      third.started_at_ms >= secondExit.exited_at_ms,
      `started ${third.started_at_ms}, the agent before it exited ${secondExit.exited_at_ms}`,
    )
    await win.waitFor('closing-card')
    await win.until(async () => (await win.text('run-button')) === 'run', 'the last run to end')
  })
})
