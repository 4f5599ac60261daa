// The main road in the real window: a fresh home, a project, a run that
// stops for confirmation, its continuation, the notification, save and exports.

import { after, before, describe, it } from 'node:test'
import assert from 'node:assert/strict'
import { existsSync, mkdirSync, readFileSync, writeFileSync } from 'node:fs'
import { join } from 'node:path'
import { windowTitles } from './harness.mjs'
import { agentRecords, FlowWindow, makeFlowHome, removeFlowHome, result, writeSteps } from './flowKit.mjs'
const REMINDER_START = '<orvalt>\nMANDATORY: Follow the Orvalt protocol'
const REMINDER_END = '</orvalt>\n\n'

const FIRST_RUN = [
  { assistant_text: 'ANALYSIS:\nThe greeting lives in hello.txt and says hi.' },
  { sleep_ms: 1500 },
  { out: JSON.stringify({ type: 'user', tool_use_result: { type: 'create', filePath: 'hello.txt' } }) },
  { assistant_text: 'PLAN:\n1. Change the greeting\n2. Read it back\nAWAITING_CONFIRMATION' },
  result(),
]

const CONTINUATION = [
  { assistant_text: 'STEP_COMPLETE: 1 Greeting changed' },
  { sleep_ms: 200 },
  { assistant_text: 'STEP_COMPLETE: 2 It reads hello' },
  {
    assistant_text:
      'REPORT: The greeting now says hello.\nTESTS:\n- hello.txt reads hello\nCLOSING: Nothing is left to do.\nAWAITING_CLOSE',
  },
  result(),
]

describe('the main road', () => {
  const flow = makeFlowHome()
  let win
  before(async () => {
    writeSteps(flow.scenario, FIRST_RUN)
    win = await FlowWindow.start(flow)
  })
  after(async () => {
    await win?.stop()
    removeFlowHome(flow)
  })

  it('goes from a fresh home to a finished, saved and exported session', async () => {
    await win.waitFor('no-projects')
    await win.shot('main-1-no-projects')

    // The settings on a fresh home: the address field shows the default the
    // native side answers.
    const answered = await win.invoke('get_settings')
    assert.equal(answered.ok, true, JSON.stringify(answered))
    await win.ctrl('s')
    await win.waitFor('settings-dialog')
    await win.until(async () => (await win.attribute('veltis-url', 'placeholder')) !== null, 'the address field')
    assert.equal(await win.attribute('veltis-url', 'placeholder'), answered.value.veltisUrl)
    assert.equal(answered.value.veltisUrl, 'https://localhost:7151/')
    // Notifications on, for the end of the run.
    await win.click('settings-notifications')
    await win.click('settings-save')
    await win.waitGone('settings-dialog')
    await win.openSettings()
    await win.escape()
    await win.waitGone('settings-dialog')

    // A hand-off left by another tool is offered once the folder is known.
    mkdirSync(join(flow.work, '.orvaltdocs'), { recursive: true })
    writeFileSync(join(flow.work, '.orvaltdocs', 'tirvex-handoff-greeting.md'), 'Use the greeting from the hand-off\n')

    // A project with a folder becomes current and lends its folder.
    await win.click('no-projects-new')
    await win.projectsCreate('Greeter', flow.work)
    await win.waitFor('atom-stream')
    assert.equal(await win.text('project-selector-title'), 'Greeter')
    assert.equal(await win.text('folder-path'), flow.work)

    const a = join(flow.home, 'notes.txt')
    const b = join(flow.home, 'plan.md')
    writeFileSync(a, 'some notes\n')
    writeFileSync(b, '# a plan\n')
    await win.waitFor('handoff-banner')
    await win.script("window.__ORVALT_HOST__.dispatch('window:drag-enter', 'null')")
    await win.waitFor('drop-overlay')
    await win.shot('main-drop-overlay')
    await win.drop([a, b])
    await win.until(async () => (await win.count('attachment-chip')) === 2, 'two chips')
    await win.waitGone('drop-overlay')

    // A blank session would drop the two files: asked first, and kept.
    await win.click('new-session')
    await win.waitFor('new-session-confirm')
    assert.equal(
      await win.script('return document.querySelector(\'[data-testid="new-session-question"]\').textContent'),
      '2 attached files will be removed. Continue? ',
    )
    await win.shot('main-new-session-confirm')
    await win.click('new-session-cancel')
    await win.waitGone('new-session-confirm')
    await win.click('handoff-dismiss')
    await win.waitGone('handoff-banner')
    assert.deepEqual(await win.texts('attachment-chip'), ['notes.txt×', 'plan.md×'])
    assert.ok(existsSync(join(flow.work, '.orvaltdocs', 'notes.txt')))

    await win.type('session-title', 'Main road')
    await win.recordNotifications()
    await win.runPrompt('Say hello instead of hi')

    const attached = 'Say hello instead of hi\n\nAttached files in .orvaltdocs/:\n- notes.txt\n- plan.md'
    await win.until(() => agentRecords(flow).length === 1, 'the agent to start')
    const first = agentRecords(flow)[0]
    assert.ok(first.parsed.prompt.startsWith(REMINDER_START), first.parsed.prompt)
    assert.ok(first.parsed.prompt.endsWith(REMINDER_END + attached), first.parsed.prompt)
    assert.equal(first.parsed.session_flag, '--session-id')

    await win.waitFor('stop-button')
    await win.until(() => windowTitles().includes('▶ Main road — Orvalt Maresque'), 'the title with the run mark')
    await win.waitFor('analysis-card')
    await win.waitFor('plan-card')
    await win.waitFor('panel-footer')
    await win.until(async () => (await win.text('run-button')) === 'run', 'the run to end')
    assert.deepEqual(await win.count('attachment-chip'), 0)
    await win.shot('main-2-confirmation')

    writeSteps(flow.scenario, CONTINUATION)
    await win.click('panel-continue')
    await win.until(() => agentRecords(flow).length === 2, 'the continuation')
    const second = agentRecords(flow)[1]
    assert.deepEqual(
      [second.parsed.session_flag, second.parsed.session_id, second.parsed.prompt],
      ['--resume', first.parsed.session_id, 'CONTINUE'],
    )

    await win.waitFor('closing-card')
    await win.waitFor('report-card')
    await win.waitFor('tests-card')
    assert.equal(await win.count('step-tick'), 2)
    assert.match(await win.text('closing-card'), /SESSION COMPLETE/)
    await win.until(async () => (await win.text('run-button')) === 'run', 'the continuation to end')
    await win.until(() => windowTitles().includes('Main road — Orvalt Maresque'), 'the title without the run mark')
    await win.shot('main-3-complete')

    await win.until(async () => (await win.notifications()).length === 2, 'a notification at each end')
    assert.deepEqual((await win.notifications()).at(-1), {
      title: 'Orvalt Maresque — Main road',
      body: 'Session finished.',
    })

    await win.click('save-session')
    await win.until(async () => (await win.text('saved-mark')) === '✓ saved', 'the saved mark')

    await win.click('export-json')
    await win.until(() => win.exists('export-toast'), 'the export toast')
    const json = await win.text('export-toast-path')
    assert.ok(existsSync(json), json)
    await win.click('export-md')
    await win.until(async () => (await win.text('export-toast-path')) !== json, 'the Markdown path')
    const md = await win.text('export-toast-path')
    assert.ok(md.endsWith('.md'), md)
    const markdown = readFileSync(md, 'utf8')
    assert.ok(markdown.includes('## Prompt'), markdown)
    assert.ok(markdown.includes(attached), markdown)
  })
})
