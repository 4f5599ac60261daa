// An agent that fails says why: its exit status and the end of its standard
// error in the error banner and toast, and as an error of the stored
// session, which shows it again after a restart.

import { after, describe, it } from 'node:test'
import assert from 'node:assert/strict'
import { agentRecords, FlowWindow, makeFlowHome, removeFlowHome, writeSteps } from './flowKit.mjs'

// A stack trace first, as a failing Node program writes it; the message
// quotes the last ten lines.
const TRACE = Array.from(
  { length: 12 },
  (_, i) => `    at step${i} (/usr/lib/node_modules/claude/cli.js:${100 + i}:17)`,
)
const STDERR = [...TRACE, 'Error: API key invalid (401). Run claude login.'].join('\n')
const MESSAGE = [
  'The agent exited with status 1.',
  ...TRACE.slice(-9),
  'Error: API key invalid (401). Run claude login.',
].join('\n')

describe('an agent that fails', () => {
  const flow = makeFlowHome()
  let win
  after(async () => {
    await win?.stop()
    removeFlowHome(flow)
  })

  it('shows its exit status and standard error, and keeps them in the session', async () => {
    writeSteps(flow.scenario, [
      { assistant_text: 'ANALYSIS: Looking at the project.' },
      { err: `\u001b[31m${STDERR}\u001b[0m\n` },
      { exit: 1 },
    ])
    win = await FlowWindow.start(flow)
    await win.click('no-projects-new')
    await win.projectsCreate('Failing', flow.work)
    await win.runPrompt('Change the greeting')

    await win.until(async () => (await win.text('error-banner-text')) === `⚠ ${MESSAGE}`, 'the error banner')
    assert.equal(await win.text('error-toast-text'), MESSAGE)
    await win.until(async () => (await win.text('run-button')) === 'run', 'the run to end')
    await win.shot('agent-failure-1-banner')

    const sessionId = agentRecords(flow)[0].parsed.session_id
    await win.stop()
    win = await FlowWindow.start(flow)
    const loaded = await win.invoke('load_session', { sessionId })
    assert.equal(loaded.ok, true, JSON.stringify(loaded))
    assert.deepEqual(
      loaded.value.filter((atom) => atom.atomType === 'Error').map((atom) => atom.content),
      [MESSAGE],
    )
    await win.click('session-row')
    await win.until(
      async () => (await win.texts('error-summary')).includes('The agent exited with status 1.'),
      'the stored error',
    )
    await win.shot('agent-failure-2-reopened')
  })
})
