// The real window: the page, the bridge, single instance, storage, title.

import { after, before, describe, it } from 'node:test'
import assert from 'node:assert/strict'
import { spawn, spawnSync } from 'node:child_process'
import { mkdirSync, readFileSync, rmSync, writeFileSync } from 'node:fs'
import { join } from 'node:path'
import { App, APP_BINARY, FAKE_AGENT, makeHome, screenshot, windowTitles, writeScenario } from './harness.mjs'
import { normaliseRecording } from '../fixtures/runs/recording.js'

// Every event a run sends to the page.
const RUN_EVENTS = [
  'atoms:batch',
  'session:complete',
  'session:error',
  'session:debug',
  'orvalt:analysis',
  'orvalt:questions',
  'orvalt:plan',
  'orvalt:phase',
  'orvalt:report',
  'orvalt:tests',
  'orvalt:step_complete',
  'session:usage',
  'orvalt:closing',
  'orvalt:raw_note',
]

const ARTIFACTS = process.env.ORVALT_E2E_ARTIFACTS ?? new URL('../../build/e2e-artifacts/', import.meta.url).pathname

describe('the window and its page', () => {
  let app
  before(async () => {
    app = await App.start()
  })
  after(async () => {
    await app?.stop()
  })

  it('serves the page from its own origin, with the dark theme, and shows it', async () => {
    const page = await app.driver.executeScript(`return {
      origin: location.origin,
      type: document.contentType,
      theme: document.documentElement.getAttribute('data-theme'),
      background: getComputedStyle(document.body).backgroundColor,
      title: document.title,
      scripts: document.scripts.length,
      host: Object.isFrozen(window.__ORVALT_HOST__),
    }`)
    assert.deepEqual(page, {
      origin: 'orvalt://app',
      type: 'text/html',
      theme: 'dark',
      background: 'rgb(26, 26, 46)',
      title: 'Orvalt Maresque',
      scripts: 1,
      host: true,
    })
    // The splash fades out and leaves the document once the page has started.
    await app.driver.wait(
      async () => app.driver.executeScript("return !document.getElementById('orvalt-splash')"),
      5000,
    )

    // Unknown paths answer the page itself.
    await app.driver.get('orvalt://app/assets/nope.js')
    assert.equal(await app.driver.executeScript('return document.contentType'), 'text/html')
    await app.driver.get('orvalt://app/')
    await app.waitForPage()

    mkdirSync(ARTIFACTS, { recursive: true })
    writeFileSync(join(ARTIFACTS, 'window.png'), await screenshot(app.driver), 'base64')
  })

  it('answers unknown names, argument failures and the four window-thread commands', async () => {
    assert.deepEqual(await app.invoke('open_URL', { url: 'https://x' }), {
      ok: false,
      error: 'Command open_URL not found',
      kind: 'string',
    })
    assert.deepEqual(await app.invoke('open_url', {}), {
      ok: false,
      error: 'invalid args `url` for command `open_url`: command open_url missing required key url',
      kind: 'string',
    })
    assert.deepEqual(await app.invoke('open_url', { url: 'ftp://example.com' }), {
      ok: false,
      error: 'URI scheme non consentito: ftp://example.com',
      kind: 'string',
    })
    const wrongType = await app.invoke('trust_directory', { dir: 5 })
    assert.equal(wrongType.ok, false)
    assert.match(wrongType.error, /^invalid args `dir` for command `trust_directory`: /)

    assert.deepEqual(await app.invoke('get_trusted_dirs', { unknown: [1, 2] }), { ok: true, value: [] })
    assert.deepEqual(await app.invoke('trust_directory', { dir: '/work/é "quoted"' }), { ok: true, value: null })
    assert.deepEqual(await app.invoke('get_trusted_dirs'), { ok: true, value: ['/work/é "quoted"'] })
    assert.deepEqual(await app.invoke('remove_trusted_dir', { dir: '/work/é "quoted"' }), { ok: true, value: null })
    assert.deepEqual(await app.invoke('get_trusted_dirs'), { ok: true, value: [] })
  })

  it('answers every call exactly once, failures included', async () => {
    const outcomes = await app.driver.executeAsyncScript(`
      const done = arguments[arguments.length - 1];
      const host = window.__ORVALT_HOST__;
      const calls = [];
      for (let i = 0; i < 20; i++) {
        calls.push(host.invoke('get_trusted_dirs', {}));
        calls.push(host.invoke('kill_session', { sessionId: 'no-such-session-' + i }));
        calls.push(host.invoke('kill_session', {}));
        calls.push(host.invoke('nope' + i, {}));
      }
      Promise.allSettled(calls).then((all) => done(all.map((r) => r.status)));
    `)
    assert.equal(outcomes.length, 80)
    assert.deepEqual(
      outcomes.reduce((count, s) => ({ ...count, [s]: (count[s] ?? 0) + 1 }), {}),
      { fulfilled: 40, rejected: 40 },
    )
  })

  it('opens the window at 1200 x 800 and keeps it at least 800 x 500', async () => {
    const id = spawnSync('xwininfo', ['-name', 'Orvalt Maresque'], { encoding: 'utf8' }).stdout
    assert.match(id, /Width: 1200/)
    assert.match(id, /Height: 800/)
    const windowId = id.match(/Window id: (0x[0-9a-f]+)/)[1]
    const hints = spawnSync('xprop', ['-id', windowId, 'WM_NORMAL_HINTS'], { encoding: 'utf8' }).stdout
    assert.match(hints, /minimum size: 800 by 500/)
  })

  it('sets the window title through the bridge', async () => {
    await app.driver.executeAsyncScript(
      "const done = arguments[arguments.length - 1]; window.__ORVALT_HOST__.setTitle('▶ demo — Orvalt Maresque').then(done)",
    )
    assert.ok(windowTitles().includes('▶ demo — Orvalt Maresque'), windowTitles().join(' | '))
    const refused = await app.driver.executeAsyncScript(
      "const done = arguments[arguments.length - 1]; window.__ORVALT_HOST__.shell('window.close', {}).then(() => done('closed'), (e) => done(e))",
    )
    assert.equal(refused, 'shell operation not allowed: window.close')
  })

  it('grants notifications to its own page and shows them', async () => {
    // Granted in advance for our origin, so the page never has to ask.
    assert.equal(await app.driver.executeScript('return Notification.permission'), 'granted')
    const shown = await app.driver.executeScript(
      "const n = new Notification('Orvalt Maresque', { body: 'Session ended <b>ok</b>' }); return typeof n",
    )
    assert.equal(shown, 'object')
  })

  it('keeps every other page away from the bridge', async () => {
    // The page asks the host for a new window and waits for its answer, so
    // window.open's value is the refusal itself.
    assert.equal(await app.driver.executeScript("return window.open('https://example.com/') === null"), true)
    // Setting location.href only queues the navigation, as a zero-delay task;
    // a bridge call made from a task queued after it reaches the host after
    // the navigation's policy question, and its answer comes back after the
    // host's decision. A navigation the host lets through fires beforeunload
    // as soon as that decision arrives, so by the answer it has either left a
    // trace or been refused.
    for (const url of ['data:text/html,<p>foreign</p>', 'https://example.com/']) {
      const outcome = await app.driver.executeAsyncScript(
        `const [url, done] = arguments;
         let leaving = false;
         const mark = () => (leaving = true);
         addEventListener('beforeunload', mark);
         location.href = url;
         setTimeout(() =>
           window.__ORVALT_HOST__.invoke('get_trusted_dirs', {}).then(() => {
             removeEventListener('beforeunload', mark);
             done({ leaving, href: location.href });
           }));`,
        url,
      )
      assert.equal(outcome.leaving, false, url)
      assert.ok(outcome.href.startsWith('orvalt://app/'), outcome.href)
    }
    assert.equal(await app.driver.executeScript('return typeof window.__ORVALT_HOST__'), 'object')
    assert.equal((await app.driver.getAllWindowHandles()).length, 1)
  })

  it('hands a second launch over to the running window, which stays', async () => {
    const second = spawn(APP_BINARY, ['--help', 'stray'], { env: app.env, stdio: 'ignore' })
    const code = await new Promise((resolve) => second.on('exit', (c) => resolve(c)))
    assert.equal(code, 0)
    assert.equal(await app.driver.executeScript('return location.origin'), 'orvalt://app')
    assert.equal((await app.driver.getAllWindowHandles()).length, 1)
  })
})

describe('a run through the bridge', () => {
  let app
  before(async () => {
    app = await App.start()
  })
  after(async () => {
    await app?.stop()
  })

  // The store tests replay this recording; the window test re-records the
  // same scenario and must match it. ORVALT_E2E_RECORD=1 writes it anew.
  const RECORDING = join(import.meta.dirname, '../fixtures/runs/bridge-run.json')

  it('delivers the run events to page listeners in order, each naming its session, the completion last', async () => {
    const project = await app.invoke('create_project', {
      title: 'Bridge run',
      description: null,
      workingDir: join(app.home, 'work'),
      color: null,
      tirvexRef: null,
    })
    assert.equal(project.ok, true, JSON.stringify(project))
    const configDir = join(app.home, 'agent-config')
    writeScenario(configDir, [
      { assistant_text: 'ANALYSIS:\nThe repository is small.' },
      { sleep_ms: 80 },
      { out: JSON.stringify({ type: 'user', tool_use_result: { type: 'create', filePath: 'src/App.vue' } }) },
      { sleep_ms: 80 },
      { assistant_text: 'PLAN:\n1. Read\n2. Write\nAWAITING_CONFIRMATION' },
      {
        out: JSON.stringify({
          type: 'result',
          is_error: false,
          total_cost_usd: 0.5,
          usage: { input_tokens: 3, output_tokens: 4 },
        }),
      },
    ])
    await app.collect(RUN_EVENTS)
    const answer = await app.invoke('run_orvalt', {
      prompt: 'look around',
      binary: FAKE_AGENT,
      projectId: project.value.id,
      configDir,
      workingDir: join(app.home, 'work'),
      profileLabel: null,
      title: 'demo',
      model: null,
      attachments: null,
      existingSessionId: null,
      stepByStep: false,
    })
    assert.equal(answer.ok, true, JSON.stringify(answer))
    // The run's last line to the page comes after its completion.
    await app.waitFor(
      (seen) => seen.some((e) => e.event === 'session:debug' && e.payload.startsWith('[run_orvalt] done')),
      'the end of the run',
    )
    // Read as the page's own JSON text: the driver's transfer of objects
    // does not keep the order of their keys.
    const events = JSON.parse(await app.driver.executeScript('return JSON.stringify(window.__seen)'))
    for (const envelope of events) assert.equal(envelope.sessionId, answer.value, JSON.stringify(envelope))

    const order = events.map((e) => e.event).filter((name) => name !== 'session:debug')
    assert.equal(order.at(-1), 'session:complete')
    const atoms = events.filter((e) => e.event === 'atoms:batch').flatMap((e) => e.payload)
    assert.deepEqual(
      atoms.map((a) => a.atomType),
      ['AgentNote', 'FileTouch', 'AgentNote'],
    )
    assert.ok(atoms.every((a) => a.sessionId === answer.value))
    // A section is sent when the next one begins, before the batch that
    // carries the atom that began it.
    assert.deepEqual(
      order.filter((name) => name.startsWith('orvalt:')),
      ['orvalt:analysis', 'orvalt:plan', 'orvalt:phase'],
    )
    assert.equal(order[order.indexOf('orvalt:phase') + 1], 'atoms:batch')
    assert.deepEqual(events.find((e) => e.event === 'orvalt:plan').payload, { steps: ['1. Read', '2. Write'] })

    // A run of a real project is stored.
    const stored = await app.invoke('load_session', { sessionId: answer.value })
    assert.deepEqual(
      stored.value.map((a) => a.id),
      atoms.map((a) => a.id),
    )

    const recording = normaliseRecording(events, answer.value)
    const text = JSON.stringify(recording, null, 2) + '\n'
    if (process.env.ORVALT_E2E_RECORD === '1') writeFileSync(RECORDING, text)
    // Compared as text: names, order, keys and their order all count.
    assert.equal(text, readFileSync(RECORDING, 'utf8'))
  })
})

describe('the page storage', () => {
  it('keeps a value written just before the window closes', async () => {
    const home = makeHome()
    let app = await App.start({ home })
    await app.driver.executeScript("localStorage.setItem('orvalt:theme', 'light')")
    await app.stop()
    app = await App.start({ home })
    try {
      assert.equal(await app.driver.executeScript("return localStorage.getItem('orvalt:theme')"), 'light')
      assert.equal(
        await app.driver.executeScript("return document.documentElement.getAttribute('data-theme')"),
        'light',
      )
    } finally {
      await app.stop()
      rmSync(home, { recursive: true, force: true })
    }
  })
})
