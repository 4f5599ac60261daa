// A new session's prompt reaches the store exactly once, also when the
// context service makes the run write the session's row late.

import { after, describe, it } from 'node:test'
import assert from 'node:assert/strict'
import { spawn } from 'node:child_process'
import { readFileSync } from 'node:fs'
import { resolve } from 'node:path'
import { createInterface } from 'node:readline'
import { agentRecords, FlowWindow, makeFlowHome, removeFlowHome, result, writeSteps } from './flowKit.mjs'

const CONTEXT_SERVICE = process.env.ORVALT_FAKE_CONTEXT_SERVICE

// The service prints its base URL first; it ends when its input closes.
async function startContextService(delayMs) {
  const child = spawn(resolve(CONTEXT_SERVICE), ['--delay-ms', String(delayMs)], { stdio: ['pipe', 'pipe', 'inherit'] })
  const lines = createInterface({ input: child.stdout })
  const url = await new Promise((resolveUrl, reject) => {
    lines.once('line', resolveUrl)
    child.once('exit', (code) => reject(new Error(`fake_context_service ended with ${code}`)))
  })
  return { url, stop: () => child.stdin.end() }
}

describe(
  'the prompt atom with a slow context service',
  { skip: !CONTEXT_SERVICE && 'ORVALT_FAKE_CONTEXT_SERVICE is not set' },
  () => {
    const flow = makeFlowHome()
    let win
    let service
    after(async () => {
      await win?.stop()
      service?.stop()
      removeFlowHome(flow)
    })

    it('is stored once and exported under the prompt heading', async () => {
      service = await startContextService(2000)
      writeSteps(flow.scenario, [{ assistant_text: 'ANALYSIS: With context.' }, result()])
      win = await FlowWindow.start(flow)
      await win.click('no-projects-new')
      await win.projectsCreate('Remembering', flow.work)

      const settings = (await win.invoke('get_settings')).value
      assert.equal(
        (
          await win.invoke('save_settings_cmd', {
            settings: { ...settings, veltisEnabled: true, veltisUrl: service.url },
          })
        ).ok,
        true,
      )
      // Closing the settings dialog reloads the page's copy.
      await win.ctrl('s')
      await win.waitFor('settings-dialog')
      await win.click('settings-close')
      await win.waitGone('settings-dialog')
      await win.until(
        async () => (await win.attribute('veltis-toggle', 'title')) === 'Veltis: ON — click to disable',
        'the service on',
      )

      const prompt = 'Remember what we did'
      await win.runPrompt(prompt)
      await win.until(
        async () => (await win.text('run-button')) === 'run' && agentRecords(flow).length === 1,
        'the run to end',
        30000,
      )
      const sessionId = agentRecords(flow)[0].parsed.session_id
      let stored = []
      await win.until(
        async () => {
          stored = (await win.invoke('load_session', { sessionId })).value ?? []
          return stored.some((atom) => atom.atomType === 'UserReply')
        },
        'the prompt atom to be stored',
        20000,
      )
      assert.deepEqual(
        stored.filter((atom) => atom.atomType === 'UserReply').map((atom) => atom.content),
        [prompt],
      )

      await win.click('export-md')
      await win.waitFor('export-toast-path')
      const markdown = readFileSync(await win.text('export-toast-path'), 'utf8')
      const section = markdown.slice(markdown.indexOf('## Prompt'))
      assert.ok(markdown.includes('## Prompt') && section.includes(prompt), markdown)
    })
  },
)
