// One agent per session: the agent that asked its questions goes on for a
// few seconds after its stop line, and an answer given at once waits for it.
// The page shows the session running from the answer to the last exit, and
// a stop during the wait ends the agent and sends nothing.

import { after, describe, it } from 'node:test'
import assert from 'node:assert/strict'
import { agentLog, agentRecords, FlowWindow, makeFlowHome, removeFlowHome, result, writeSteps } from './flowKit.mjs'

const QUESTIONS = { assistant_text: 'ANALYSIS: Two ways to go.\nQUESTIONS:\n1. Which greeting?\nAWAITING_ANSWERS' }

const exits = (flow) => agentLog(flow).filter((entry) => entry.event === 'exit')

function isAlive(pid) {
  try {
    process.kill(pid, 0)
    return true
  } catch {
    return false
  }
}

async function answer(win, text) {
  await win.waitFor('composer-questions')
  await win.type('composer-input', text)
  await win.click('composer-send')
  await win.waitGone('composer-dialog')
}

describe('one agent per session', () => {
  const flow = makeFlowHome()
  let win
  after(async () => {
    await win?.stop()
    removeFlowHome(flow)
  })

  it('starts the answered agent once the asking one has exited, and shows the session running all along', async () => {
    writeSteps(flow.scenario, [
      {
        by_prompt: {
          first: [QUESTIONS, { sleep_ms: 3500 }, result()],
          'ANSWERS: ': [{ assistant_text: 'ANALYSIS: Understood.' }, { sleep_ms: 1500 }, result()],
        },
      },
    ])
    win = await FlowWindow.start(flow)
    await win.click('no-projects-new')
    await win.projectsCreate('Asker', flow.work)
    await win.runPrompt('Change the greeting')
    await answer(win, 'Hello')

    // Sampled until both agents have exited: never idle before that. The
    // page is read in one go, and the agents' record after it: an exit only
    // ever adds to the record, so one missing then was missing while the
    // page showed what it showed.
    const idleWhile = []
    await win.until(
      async () => {
        const { stop, runText } = await win.script(`
          const run = document.querySelector('[data-testid="run-button"]')
          return { stop: !!document.querySelector('[data-testid="stop-button"]'), runText: run ? run.textContent.trim() : null }`)
        const exited = exits(flow).length
        if (exited < 2 && (!stop || runText === 'run')) idleWhile.push({ exited, stop, runText })
        return exited === 2
      },
      'both agents to exit',
      30000,
    )
    assert.deepEqual(idleWhile, [])

    const [first, second] = agentRecords(flow)
    const firstExit = exits(flow).find((entry) => entry.pid === first.pid)
    assert.equal(second.parsed.prompt, 'ANSWERS: Q1=Hello')
    assert.ok(
      second.started_at_ms >= firstExit.exited_at_ms,
      `started ${second.started_at_ms}, the agent before it exited ${firstExit.exited_at_ms}`,
    )
    await win.until(
      async () => (await win.text('run-button')) === 'run' && !(await win.exists('stop-button')),
      'the session to be idle',
    )
  })

  it('ends the agent and sends nothing when stopped while the answer waits', async () => {
    writeSteps(flow.scenario, [QUESTIONS, { hang: true }])
    await win.click('new-session')
    await win.recordCalls()
    await win.collect(['session:complete'])
    await win.runPrompt('Ask and linger')
    await win.until(() => agentRecords(flow).length === 3, 'the agent to start')
    const lingering = agentRecords(flow)[2]
    await answer(win, 'Hi')
    await win.waitFor('stop-button')
    await win.click('stop-button')

    await win.until(() => !isAlive(lingering.pid), 'the agent to end')
    await win.until(async () => (await win.text('run-button')) === 'run', 'the session to be idle')
    // The answer had nowhere to go: nothing started after the stop. Each
    // run the page asked for (the prompt's, the answer's that waited) tells
    // its end, so once both ends have come no agent can start any more.
    const asked = (await win.calls('run_orvalt')).length + (await win.calls('send_control')).length
    assert.equal(asked, 2)
    await win.untilSeen((events) => events.length >= asked || agentRecords(flow).length > 3, 'the end of both runs')
    assert.equal(agentRecords(flow).length, 3)
    assert.equal(await win.exists('error-banner'), false)
  })
})
