// Markup in agent and user text is shown as text and never run.

import { after, describe, it } from 'node:test'
import assert from 'node:assert/strict'
import { spawnSync } from 'node:child_process'
import { diff, errorResult, FlowWindow, makeFlowHome, removeFlowHome, toolUse, writeSteps } from './flowKit.mjs'
const HOSTILE_IMG = '<img src=x onerror="window.__pwned=1">'
const HOSTILE_SCRIPT = '<script>window.__pwned=1</script>'
const HOSTILE = `${HOSTILE_IMG} ${HOSTILE_SCRIPT}`

describe('hostile text', () => {
  const flow = makeFlowHome()
  let win
  after(async () => {
    await win?.stop()
    removeFlowHome(flow)
  })

  it('shows markup from the agent and the user as text and runs none of it', async () => {
    writeSteps(flow.scenario, [
      { assistant_text: `ANALYSIS: ${HOSTILE}` },
      toolUse('Bash', { command: `echo '${HOSTILE_SCRIPT}'`, description: HOSTILE }),
      diff('src/page.html', [`-${HOSTILE_SCRIPT}`, `+${HOSTILE_IMG}`]),
      {
        assistant_text: `PLAN:\n1. ${HOSTILE}\nSTEP_COMPLETE: 1 ${HOSTILE}\nREPORT: ${HOSTILE}\nCLOSING: ${HOSTILE}\nAWAITING_CLOSE`,
      },
      errorResult(HOSTILE),
    ])
    win = await FlowWindow.start(flow)
    await win.click('no-projects-new')
    await win.projectsCreate(HOSTILE, flow.work)
    await win.type('session-title', HOSTILE)
    await win.runPrompt(`Look at ${HOSTILE}`)
    await win.waitFor('closing-card')
    await win.until(async () => (await win.text('run-button')) === 'run', 'the run to end')
    // Open every folded card and atom, so that all the texts are drawn.
    await win.click('focus-toggle')
    await win.script(
      'document.querySelectorAll(\'[data-testid="atom-chevron"], [data-testid="card-chevron"]\').forEach((b) => b.click())',
    )
    const drawn = (text) => text.split(HOSTILE_SCRIPT).length - 1 >= 6 && text.includes(HOSTILE_IMG)
    await win.until(async () => drawn(await win.script('return document.body.innerText')), 'the opened texts')

    const page = await win.script(`return {
      pwned: typeof window.__pwned,
      images: document.querySelectorAll('img').length,
      scripts: document.scripts.length,
      text: document.body.innerText,
      title: document.querySelector('[data-testid="project-selector-title"]').textContent,
    }`)
    assert.equal(page.pwned, 'undefined')
    assert.equal(page.images, 0)
    assert.equal(page.scripts, 1)
    assert.equal(page.title, HOSTILE)
    const shown = page.text.split(HOSTILE_SCRIPT).length - 1
    assert.ok(shown >= 6, `the script text is shown ${shown} times`)
    assert.ok(page.text.includes(HOSTILE_IMG))
    // The title holds quotes, which the harness's title list cannot carry:
    // look for it in the window tree as it stands.
    const tree = spawnSync('xwininfo', ['-root', '-tree'], { encoding: 'utf8' }).stdout
    assert.ok(tree.includes(`"${HOSTILE} — Orvalt Maresque": (`), tree)
    await win.shot('hostile-1-texts')
  })
})
