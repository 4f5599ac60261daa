// A run that asks questions: the composer opens for them and the answer
// reaches the agent as one argument, whatever it holds.

import { after, describe, it } from 'node:test'
import assert from 'node:assert/strict'
import { Key } from 'selenium-webdriver'
import { agentRecords, FlowWindow, makeFlowHome, removeFlowHome, result, writeSteps } from './flowKit.mjs'
describe('answers', () => {
  const flow = makeFlowHome()
  let win
  after(async () => {
    await win?.stop()
    removeFlowHome(flow)
  })

  it('opens the composer for the questions and hands the answer over as one argument', async () => {
    writeSteps(flow.scenario, [
      { assistant_text: 'ANALYSIS: Two ways to go.\nQUESTIONS:\n1. Which greeting?\nAWAITING_ANSWERS' },
      result(),
    ])
    win = await FlowWindow.start(flow)
    await win.click('no-projects-new')
    await win.projectsCreate('Asker', flow.work)
    await win.runPrompt('Change the greeting')

    await win.waitFor('composer-questions')
    assert.match(await win.text('composer-questions'), /Which greeting\?/)
    assert.equal(await win.attribute('composer-input', 'placeholder'), 'Answer the questions…')
    await win.shot('answers-1-composer')

    writeSteps(flow.scenario, [{ assistant_text: 'ANALYSIS: Understood.' }, result()])
    const answer = `say "hi" $(rm -rf ~); echo 'done'`
    const field = await win.element('composer-input')
    await field.sendKeys(`  ${answer}`, Key.ENTER, 'second line  ')
    assert.equal(await field.getAttribute('value'), `  ${answer}\nsecond line  `)
    await win.click('composer-send')
    await win.waitGone('composer-dialog')
    await win.until(() => agentRecords(flow).length === 2, 'the answer to reach the agent')
    const sent = agentRecords(flow)[1].parsed
    assert.deepEqual([sent.session_flag, sent.prompt], ['--resume', `ANSWERS: Q1=${answer}\nsecond line`])
  })
})
