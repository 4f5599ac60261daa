// The page in the real window, under load: how long a saved session takes to
// show, how smoothly a run streams into an open 10,000-atom session, how
// fast a key press in the composer reaches the screen, and whether memory
// and subscriptions stay flat over repeated work.
//
//   node bench/page_bench.mjs [--full] [--opens N] [--stream-seconds S]
//        [--answer-seconds S] [--keys N] [--memory-cycles N] [--memory-minutes M]
//        [--memory-rate ATOMS_PER_S] [--scroll-passes N] [--atoms N] [--only show,stream,memory]
//        [--cycle-steps open,stream,blank,run,dialogs,replay,markup] [--mute-debug-log]
//        [--page-css RULES] [--shots DIR]
//
// The stream and scroll parts each measure the engine's own floor beside
// their figure, in the same run and the same window: the same cards appended
// and followed, or scrolled, in a static copy of the stream that no page code
// knows. Each is judged as a ratio to its floor.
//
// --only also takes "engine": the window's own cost of appending cards under
// a few variants, without the page's code, to see where a frame's time goes.
//
// --page-css adds a style sheet to the page once it has started, to see what
// one rule costs in a figure without building the page again.
//
// The cycle step "replay" is not in the default cycle: the page itself hands
// 1,000 atoms of the saved session to its stores through the bridge's own
// dispatch, under the id of a run that only lingers, so the stream does what a
// run makes it do while the agent, the runner and the host stay out of it.
//
// The cycle step "markup" is not in the default cycle either: the rendered
// cards of the 10,000-atom session are copied once as markup, and each cycle
// appends 1,000 of them to the stream's element, ten a frame, following the
// bottom and keeping the newest 160, as a stream does. No Vue, store, run or
// event takes part, so what the web process keeps of it is the engine's own.
//
// --mute-debug-log silences the page's console.log, which every line of a
// run reaches as a "session:debug" text, to show what that logging costs.
//
// ORVALT_BINARY (a Release build) and ORVALT_FAKE_AGENT must be set; the
// bench_page wrapper sets both and gives the script an X server of its own.
// --full (or ORVALT_BENCH_FULL=1) streams for 60 s and cycles for an hour.
// The figures are printed with their targets; a missed target does not fail
// the run.

import { createRequire } from 'node:module'
import { mkdirSync, readFileSync, rmSync, symlinkSync, writeFileSync } from 'node:fs'
import { cpus, loadavg } from 'node:os'
import { join } from 'node:path'
import { parseArgs } from 'node:util'
import { App, APP_BINARY, FAKE_AGENT, makeHome, memoryRollup, screenshot } from '../web/e2e/harness.mjs'
import { PAGE_TOOLS } from './page_probes.mjs'
import { plainRun, sessionScenario, streamSteps, streamWithQuestion } from './page_scenarios.mjs'

// The driver's package is the page's own, installed under web/.
const { By, Key, until } = createRequire(new URL('../web/package.json', import.meta.url))('selenium-webdriver')

const { values: options } = parseArgs({
  options: {
    full: { type: 'boolean', default: process.env.ORVALT_BENCH_FULL === '1' },
    opens: { type: 'string', default: '10' },
    'stream-seconds': { type: 'string' },
    'answer-seconds': { type: 'string', default: '8' },
    keys: { type: 'string', default: '20' },
    'memory-cycles': { type: 'string' },
    'memory-minutes': { type: 'string' },
    'memory-rate': { type: 'string' },
    'scroll-passes': { type: 'string', default: '3' },
    atoms: { type: 'string', default: '10000' },
    only: { type: 'string', default: 'show,stream,scroll,memory' },
    shots: { type: 'string' },
    'cycle-steps': { type: 'string', default: 'open,stream,blank,run,dialogs' },
    'mute-debug-log': { type: 'boolean', default: false },
    'page-css': { type: 'string' },
  },
})
const OPENS = Number(options.opens)
const STREAM_SECONDS = Number(options['stream-seconds'] ?? (options.full ? 60 : 20))
const ANSWER_SECONDS = Number(options['answer-seconds'])
const KEYS = Number(options.keys)
const MEMORY_MINUTES = options['memory-minutes'] !== undefined ? Number(options['memory-minutes']) : options.full ? 60 : null
// By default enough cycles that their last half, past the warm-up of the
// first few, shows a trend.
const MEMORY_CYCLES = options['memory-cycles'] !== undefined ? Number(options['memory-cycles']) : MEMORY_MINUTES === null ? 12 : Infinity
// The 2,000 atoms a cycle streams arrive faster by default, which leaves
// the work the same and the wait shorter; the hour keeps the pace it was
// first measured at.
const MEMORY_RATE = Number(options['memory-rate'] ?? (options.full ? 100 : 500))
// Passes of the focus-mode scroll.
const SCROLL_PASSES = Math.max(1, Number(options['scroll-passes']))
const BIG = Number(options.atoms)
const SMALL = 100
const STREAM_RATE = 50
const ONLY = new Set(options.only.split(','))

// Screenshots of the window at a few steps, to look at what was measured.
async function shot(app, name) {
  if (!options.shots) return
  mkdirSync(options.shots, { recursive: true })
  writeFileSync(join(options.shots, `${name}.png`), Buffer.from(await screenshot(app.driver), 'base64'))
}

const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms))
const log = (text) => process.stderr.write(`[bench_page] ${text}\n`)

// ---------------------------------------------------------------- statistics

function percentile(values, p) {
  if (values.length === 0) return NaN
  const sorted = [...values].sort((a, b) => a - b)
  const rank = Math.min(sorted.length - 1, Math.max(0, Math.ceil((p / 100) * sorted.length) - 1))
  return sorted[rank]
}
const median = (values) => percentile(values, 50)
const ms = (value) => (Number.isFinite(value) ? `${value.toFixed(1)} ms` : 'n/a')
const mb = (kb) => (Number.isFinite(kb) ? `${(kb / 1024).toFixed(1)} MB` : 'n/a')

const rows = []
let failures = 0

function row(section, figure, value, target = '', pass = null) {
  rows.push({ section, figure, value, target, mark: pass === null ? '' : pass ? 'ok' : 'MISSED' })
}

// Figures judged against a floor measured in the same run: the machine is
// shared and paints without a GPU, so only the ratio says anything.
const verdicts = []
function verdict(name, floor, figure, target) {
  verdictIn('ms', name, floor, figure, target)
}

// The decimals that show a ratio and its target as they compare: two, or
// more where two would print a ratio over its target as equal to it (or one
// under it as equal), so that no verdict contradicts its own line.
function ratioDigits(ratio, target, least = 2) {
  if (!Number.isFinite(ratio)) return least
  const round = (x, digits) => Number(x.toFixed(digits))
  for (let digits = least; digits < 6; digits++) {
    const [shown, bound] = [round(ratio, digits), round(target, digits)]
    if (shown <= bound === ratio <= target && (shown !== bound || ratio === target)) return digits
  }
  return 6
}

// One judged figure in the line form every bench prints, in its own unit.
function verdictIn(unit, name, floor, figure, target, least = 2) {
  const ratio = figure / floor
  const pass = Number.isFinite(ratio) && ratio <= target
  const digits = ratioDigits(ratio, target, least)
  const value = (x) => (Number.isFinite(x) ? `${x.toFixed(1)} ${unit}` : 'n/a')
  verdicts.push(`${name}: floor ${value(floor)}, figure ${value(figure)}, ratio ${ratio.toFixed(digits)}x, target <= ${target.toFixed(digits)}x: ${pass ? 'PASS' : 'FAIL'}`)
}

function printTable() {
  const widths = ['section', 'figure', 'value', 'target', 'mark'].map((key) => Math.max(key.length, ...rows.map((r) => String(r[key]).length)))
  const line = (cells) => cells.map((cell, i) => String(cell).padEnd(widths[i])).join('  ')
  console.log(line(['section', 'figure', 'value', 'target', 'mark']))
  console.log(widths.map((w) => '-'.repeat(w)).join('  '))
  let last = null
  for (const r of rows) {
    console.log(line([r.section === last ? '' : r.section, r.figure, r.value, r.target, r.mark]))
    last = r.section
  }
  if (verdicts.length) console.log('')
  for (const line of verdicts) console.log(line)
}

// ----------------------------------------------------------------- processes

function children(pid) {
  try {
    return readFileSync(`/proc/${pid}/task/${pid}/children`, 'utf8').split(/\s+/).filter(Boolean).map(Number)
  } catch {
    return []
  }
}

function tree(root) {
  const seen = []
  const stack = [root]
  while (stack.length) {
    const pid = stack.pop()
    if (seen.includes(pid)) continue
    seen.push(pid)
    stack.push(...children(pid))
  }
  return seen
}

function command(pid) {
  try {
    return readFileSync(`/proc/${pid}/comm`, 'utf8').trim()
  } catch {
    return ''
  }
}

// The web process's private memory by where it lives, in kB: glibc's malloc
// heap, anonymous mappings (WebKit's own allocator: the JavaScript heap, the
// DOM and the render tree), executable anonymous ones (JIT code), the shared
// memory WebKit hands between its processes (painted tiles, message
// buffers), and pages of files (code and data of the libraries), so that a
// growth can be placed.
const SHARED_MEMORY = /^(\/memfd:|\/dev\/shm\/|SYSV)/
function privateByKind(pid) {
  const kinds = { heap: 0, anonymous: 0, jit: 0, shared: 0, files: 0 }
  let kind = null
  try {
    for (const line of readFileSync(`/proc/${pid}/smaps`, 'utf8').split('\n')) {
      const mapping = /^[0-9a-f]+-[0-9a-f]+ (\S+) \S+ \S+ \d+\s*(.*)$/.exec(line)
      if (mapping) {
        const [, perms, name] = mapping
        kind =
          name === '[heap]' ? 'heap' : name === '' ? (perms.includes('x') ? 'jit' : 'anonymous') : name.startsWith('[') ? null : SHARED_MEMORY.test(name) ? 'shared' : 'files'
      } else if (kind && /^Private_(Clean|Dirty):/.test(line)) kinds[kind] += parseInt(line.split(/:\s+/)[1], 10)
    }
  } catch {
    return null
  }
  return kinds
}

// PSS (and private memory) of the app's own process and of its web and
// network processes, in kB, and the web process's private memory by kind.
function memory(app) {
  const totals = { app: 0, web: 0, network: 0, appPrivate: 0, webPrivate: 0, webKinds: null }
  for (const pid of tree(app.driverProcess.pid)) {
    const name = command(pid)
    const kind = name === 'orvalt' ? 'app' : name.startsWith('WebKitWebProces') ? 'web' : name.startsWith('WebKitNetworkPr') ? 'network' : null
    if (!kind) continue
    const { pss, private: own } = memoryRollup(pid) ?? { pss: 0, private: 0 }
    totals[kind] += pss
    if (kind !== 'network') totals[`${kind}Private`] += own
    const kinds = kind === 'web' ? privateByKind(pid) : null
    if (kinds) totals.webKinds = Object.fromEntries(Object.entries(kinds).map(([key, kb]) => [key, kb + (totals.webKinds?.[key] ?? 0)]))
  }
  return totals
}

// ----------------------------------------------------------------- the app

function setUp() {
  const home = makeHome()
  const bin = join(home, 'agent-bin')
  mkdirSync(bin, { recursive: true })
  // First on PATH: the program's lookup searches PATH before ~/.local/bin,
  // so a developer's own agent would otherwise be run.
  symlinkSync(FAKE_AGENT, join(bin, 'claude'))
  const workingDir = join(home, 'work')
  mkdirSync(workingDir, { recursive: true })
  return {
    home,
    workingDir,
    scenario: join(home, 'scenario.jsonl'),
    record: join(home, 'record.jsonl'),
    env: { PATH: `${bin}:${process.env.PATH}` },
  }
}

function writeSteps(path, steps) {
  writeFileSync(path, steps.map((step) => JSON.stringify(step)).join('\n') + '\n')
}

async function start(ctx) {
  const app = await App.start({
    home: ctx.home,
    env: { ...ctx.env, FAKE_CLAUDE_SCENARIO: ctx.scenario, FAKE_CLAUDE_RECORD: ctx.record },
  })
  // A fling through the raw stream takes minutes on a loaded machine.
  await app.driver.manage().setTimeouts({ script: 600000, implicit: 0 })
  // The splash covers the page until start-up is done.
  await waitUntil(app, "return !document.getElementById('orvalt-splash')", 'the splash to go')
  await app.driver.executeScript(PAGE_TOOLS)
  if (options['mute-debug-log']) await app.driver.executeScript('console.log = () => {}')
  if (options['page-css'])
    await app.driver.executeScript(
      "const sheet = document.createElement('style'); sheet.textContent = arguments[0]; document.head.append(sheet)",
      options['page-css'],
    )
  return app
}

// Ends the driver, the app, its web processes and the bus by their ids, as
// the window tests do, and waits until none of them runs.
const stop = (app) => app.stop()

async function waitUntil(app, script, what, timeoutMs = 60000, ...args) {
  const deadline = Date.now() + timeoutMs
  for (;;) {
    const value = await app.driver.executeScript(script, ...args)
    if (value) return value
    if (Date.now() > deadline) throw new Error(`timed out waiting for ${what}`)
    await sleep(50)
  }
}

const inPage = (app, script, ...args) => app.driver.executeScript(script, ...args)
const untilBlank = (app) => waitUntil(app, "const s = window.__bench.store('session'); return !s.running && s.atoms.length === 0", 'a blank session')
const sessionState = (app) =>
  inPage(
    app,
    `const s = window.__bench.store('session')
     return { id: s.sessionId, running: s.running, count: s.atoms.length, phase: s.orvaltPhase, error: s.lastError }`,
  )

async function invoke(app, name, args) {
  const answer = await app.invoke(name, args)
  if (!answer.ok) throw new Error(`${name}: ${answer.error}`)
  return answer.value
}

async function click(app, testid, extra = '') {
  const element = await app.driver.wait(until.elementLocated(By.css(`[data-testid="${testid}"]${extra}`)), 20000)
  await element.click()
}

// Writes a prompt in the composer and runs it, as the user does.
async function runPrompt(app, text) {
  await click(app, 'prompt-trigger')
  const input = await app.driver.wait(until.elementLocated(By.css('[data-testid=composer-input]')), 10000)
  await input.sendKeys(text)
  await click(app, 'composer-send')
}

// Waits until the open session's run is over and the store holds `count`
// atoms or more; runs that fail end the wait too.
// A failed result in the transcript ends `running` early, so an idle store
// whose list has stopped growing for a few seconds counts as ended too.
async function untilRunEnds(app, count, timeoutMs = 300000) {
  const deadline = Date.now() + timeoutMs
  let last = -1
  let since = Date.now()
  for (;;) {
    const state = await sessionState(app)
    if (!state.running && state.count >= count) return state
    if (state.count !== last) [last, since] = [state.count, Date.now()]
    else if (!state.running && Date.now() - since > 5000) {
      log(`  the run ended with ${state.count} atoms on screen, ${count} expected`)
      return state
    }
    if (Date.now() > deadline) throw new Error(`the run did not end: ${JSON.stringify(state)}`)
    await sleep(100)
  }
}

// The stored atoms of a session once the page's own saves have landed.
async function settledCount(app, sessionId, expected) {
  let last = -1
  for (let i = 0; i < 100; i++) {
    const count = (await invoke(app, 'load_session', { sessionId })).length
    if (count >= expected || count === last) return count
    last = count
    await sleep(300)
  }
  return last
}

async function setFocusMode(app, on) {
  const now = await inPage(app, "return localStorage.getItem('orvalt:focusMode') !== 'false'")
  if (now !== on) await click(app, 'focus-toggle')
  await waitUntil(app, `return (localStorage.getItem('orvalt:focusMode') !== 'false') === ${on}`, 'the focus mode')
}

async function refreshList(app) {
  await app.driver.executeAsyncScript(
    `const done = arguments[arguments.length - 1]
     window.__bench.store('session').fetchSavedSessions().then(() => done(), () => done())`,
  )
}

// --------------------------------------------------------------------- seeding

async function seed(ctx) {
  log('seeding: a project, a session of ' + BIG + ' atoms and one of ' + SMALL)
  const app = await start(ctx)
  try {
    const project = await invoke(app, 'create_project', {
      title: 'Page benchmark',
      description: null,
      workingDir: ctx.workingDir,
      color: '#4A90D9',
      tirvexRef: null,
    })
    // The page learns of the project the way it does at start-up.
    await app.driver.executeAsyncScript(
      `const done = arguments[arguments.length - 1]
       window.__bench.store('projects').load().then(() => done())`,
    )
    await waitUntil(app, "return !!document.querySelector('[data-testid=atom-stream]')", 'the stream')
    await waitUntil(app, "return window.__bench.store('settings').settings.profiles?.some((p) => p.label === 'claude')", 'the agent profile')

    const sessions = {}
    for (const [name, total, planSteps, seedValue] of [
      ['big', BIG, 12, 1],
      ['small', SMALL, 1, 2],
    ]) {
      const { steps } = sessionScenario(total, { planSteps, seed: seedValue })
      writeSteps(ctx.scenario, steps)
      if (name === 'small') await click(app, 'new-session')
      await untilBlank(app)
      const started = Date.now()
      await runPrompt(app, `Refactor the parser (${total} atoms)`)
      await waitUntil(app, "return !!window.__bench.store('session').sessionId", 'the session id')
      const { id } = await untilRunEnds(app, total)
      await shot(app, `seeded-${name}`)
      const stored = await settledCount(app, id, total)
      log(`  ${name}: ${stored} stored atoms in ${((Date.now() - started) / 1000).toFixed(1)} s`)
      sessions[name] = { id, stored }
    }
    return { project, sessions }
  } finally {
    await stop(app)
  }
}

// ---------------------------------------------------------------- time to show

// Clicks the session's row and answers the parts of the time until its
// newest atoms are on the screen.
async function openByClick(app, sessionId, expected) {
  await inPage(app, 'window.__bench.armOpen(arguments[0], arguments[1])', sessionId, expected)
  await click(app, 'session-row', `[data-session-id="${sessionId}"]`)
  const r = await waitUntil(app, 'const r = window.__bench.open; return r.done || r.failed ? r : null', 'the session to show', 60000)
  if (r.failed) throw new Error(`opening ${sessionId}: ${r.failed}`)
  return {
    total: r.painted - r.click,
    loadSession: r.parseEnd - r.click,
    parse: r.parseEnd - r.parseStart,
    store: r.storeEnd - r.parseEnd,
    render: r.painted - r.storeEnd,
    vue: r.scriptEnd - r.storeEnd,
    paint: r.painted - r.scriptEnd,
    bytes: r.bytes,
  }
}

async function timeToShow(app, sessions) {
  const { big, small } = sessions
  for (const focus of [true, false]) {
    await setFocusMode(app, focus)
    const mode = focus ? 'focus' : 'raw'
    const samples = { big: [], small: [] }
    const direct = { big: [], small: [] }
    // Alternating, so every open replaces the other session's cards.
    for (let i = 0; i < OPENS; i++) {
      for (const [name, session] of [
        ['big', big],
        ['small', small],
      ]) {
        samples[name].push(await openByClick(app, session.id, session.stored))
        await sleep(300)
        direct[name].push((await app.driver.executeAsyncScript('window.__bench.loadDirect(arguments[0]).then(arguments[1])', session.id)).ms)
      }
    }
    for (const [name, target] of [
      ['big', 1000],
      ['small', 100],
    ]) {
      const list = samples[name]
      const section = `open ${sessions[name].stored} atoms (${mode})`
      const total = list.map((s) => s.total)
      row(section, 'click to painted p50', ms(median(total)), `<= ${target} ms`, median(total) <= target)
      row(section, 'click to painted p95', ms(percentile(total, 95)))
      for (const [part, label] of [
        ['loadSession', 'load_session (click to answer parsed)'],
        ['store', 'store (answer to atoms held)'],
        ['render', 'rendering (to the painted frame)'],
        ['vue', "  of which the page's render"],
        ['paint', '  of which layout, paint, frame wait'],
      ]) {
        const values = list.map((s) => s[part])
        row(section, `${label} p50 / p95`, `${ms(median(values))} / ${ms(percentile(values, 95))}`)
      }
      row(section, 'of which JSON parse p50', `${ms(median(list.map((s) => s.parse)))} (${(list[0].bytes / 1e6).toFixed(2)} MB answer)`)
      row(section, 'load_session called directly p50', ms(median(direct[name])))
    }
  }
}

// ------------------------------------------------------------------- streaming

function frameStats(frames) {
  const intervals = []
  for (let i = 1; i < frames.length; i++) intervals.push(frames[i] - frames[i - 1])
  return {
    count: intervals.length,
    p50: median(intervals),
    p95: percentile(intervals, 95),
    p99: percentile(intervals, 99),
    max: intervals.length ? Math.max(...intervals) : NaN,
    seconds: frames.length > 1 ? (frames[frames.length - 1] - frames[0]) / 1000 : 0,
  }
}

async function pressKeys(app) {
  const input = await app.driver.findElement(By.css('[data-testid=composer-input]'))
  const latencies = []
  const text = 'keep the old name as an alias please'
  for (let i = 0; i < KEYS; i++) {
    const target = await inPage(app, 'return window.__bench.armKey()')
    if (target !== 'composer-input') throw new Error(`the composer's text field does not have the focus (${target})`)
    await input.sendKeys(text[i % text.length])
    const r = await waitUntil(app, 'const r = window.__bench.key; return r.done ? r : null', 'the key to paint', 10000)
    latencies.push(r.painted - r.down)
    await sleep(120)
  }
  // Leave nothing behind for the next prompt.
  await input.sendKeys(Key.chord(Key.CONTROL, 'a'), Key.BACK_SPACE)
  return latencies
}

async function duplicateAndOpen(app, source) {
  const copy = await invoke(app, 'duplicate_session', { sessionId: source.id })
  await refreshList(app)
  await openByClick(app, copy, source.stored)
  return copy
}

async function deleteSession(app, id) {
  await app.driver.executeAsyncScript(
    `const done = arguments[arguments.length - 1]
     window.__bench.store('session').deleteSession(arguments[0]).then(() => done(), () => done())`,
    id,
  )
}

async function streaming(app, ctx, sessions) {
  for (const focus of [true, false]) {
    const mode = focus ? 'focus' : 'raw'
    log(`streaming ${STREAM_RATE} atoms/s for ${STREAM_SECONDS} s into the ${sessions.big.stored}-atom session, ${mode} mode`)
    await setFocusMode(app, focus)
    const copy = await duplicateAndOpen(app, sessions.big)
    // The same window at rest, for reference: what a frame costs here with
    // nothing arriving.
    await sleep(1000)
    const idle = frameStats(
      await app.driver.executeAsyncScript(
        `const done = arguments[arguments.length - 1]
         const frames = []
         const tick = (frame) => (frames.push(frame), frames.length < 180 ? requestAnimationFrame(tick) : done(frames))
         requestAnimationFrame(tick)`,
      ),
    )
    writeSteps(ctx.scenario, streamWithQuestion({ rate: STREAM_RATE, seconds: STREAM_SECONDS, answerSeconds: ANSWER_SECONDS, pauseSeconds: 3 }))
    const base = (await sessionState(app)).count
    const shownBefore = (await inPage(app, 'return window.__bench.visibleEnds()')).count
    await shot(app, `open-${mode}`)
    // The prompt atom and the separator come before the agent's first atom.
    await inPage(app, 'window.__bench.startFrames(arguments[0])', base + 2)
    await runPrompt(app, 'Go on with the next step')
    // The agent's question opens the composer in answer mode while the
    // stream goes on; that is when the keys are pressed.
    await waitUntil(app, "return window.__bench.store('session').orvaltPhase === 'awaiting_answers' && document.activeElement?.dataset?.testid === 'composer-input'", 'the question', (STREAM_SECONDS + 60) * 1000)
    await shot(app, `stream-${mode}-answering`)
    const keys = await pressKeys(app)
    await untilRunEnds(app, base + 2, (ANSWER_SECONDS + 120) * 1000)
    const frames = await inPage(app, 'return window.__bench.stopFrames()')
    await app.driver.actions().sendKeys(Key.ESCAPE).perform()
    await waitUntil(app, "return !document.querySelector('[data-testid=composer-dialog]')", 'the composer to close')

    const section = `stream into ${sessions.big.stored} atoms (${mode})`
    const stats = frameStats(frames.segments[1])
    const atoms = frames.atoms[1]
    const rate = atoms.length > 1 ? (atoms[atoms.length - 1] - atoms[0]) / stats.seconds : NaN
    // The floor beside it: the cards this mode shows, at the rate they came
    // (all the atoms that arrived, over the cards the stream drew of them).
    const shownAfter = (await inPage(app, 'return window.__bench.visibleEnds()')).count
    const shownRate = Math.max(1, (rate * (shownAfter - shownBefore)) / Math.max(1, (await sessionState(app)).count - base))
    // The frames in which the list had grown: the batches the page took.
    const batches = Math.max(1, atoms.filter((count, k) => k > 0 && count !== atoms[k - 1]).length / stats.seconds)
    const floor = await appendFloor(app, shownRate, batches)
    await click(app, 'prompt-trigger')
    await waitUntil(app, "return document.activeElement?.dataset?.testid === 'composer-input'", 'the composer')
    const floorOpen = await appendFloor(app, shownRate, batches)
    await app.driver.actions().sendKeys(Key.ESCAPE).perform()
    await waitUntil(app, "return !document.querySelector('[data-testid=composer-dialog]')", 'the composer to close')
    const waiting = frameStats(frames.segments[0])
    row(section, 'at rest: frame interval p50 / p95', `${ms(idle.p50)} / ${ms(idle.p95)}`)
    row(section, 'running, nothing arrived yet: p50 / p95', `${ms(waiting.p50)} / ${ms(waiting.p95)} (${waiting.count} frames)`)
    row(section, 'frames measured', `${stats.count} over ${stats.seconds.toFixed(1)} s, ${rate.toFixed(0)} atoms/s arrived`)
    row(section, 'frame interval p50', ms(stats.p50))
    row(section, 'frame interval p95', ms(stats.p95), '<= 17 ms', stats.p95 <= 17)
    row(section, 'frame interval p99', ms(stats.p99), '<= 33 ms', stats.p99 <= 33)
    row(section, 'frame interval max', ms(stats.max))
    const answering = frameStats(frames.segments[2])
    row(section, 'frame p95 / p99, composer open', `${ms(answering.p95)} / ${ms(answering.p99)} (${answering.count} frames)`)
    row(section, `engine floor, ${shownRate.toFixed(0)} cards/s in ${batches.toFixed(0)} batches/s: p50 / p95`, `${ms(floor.p50)} / ${ms(floor.p95)}`)
    row(section, 'engine floor, composer open: p50 / p95', `${ms(floorOpen.p50)} / ${ms(floorOpen.p95)}`)
    verdict(`stream ${STREAM_RATE} atoms/s into ${sessions.big.stored} atoms, ${mode}: frame p95`, floor.p95, stats.p95, 1.2)
    verdict(`stream ${STREAM_RATE} atoms/s into ${sessions.big.stored} atoms, ${mode}, composer open: frame p95`, floorOpen.p95, answering.p95, 1.2)
    row(section, `key to paint p50 (${keys.length} keys)`, ms(median(keys)), '<= 50 ms', median(keys) <= 50)
    row(section, 'key to paint p95 / max', `${ms(percentile(keys, 95))} / ${ms(Math.max(...keys))}`)
    await deleteSession(app, copy)
  }
}

// The engine's floor under a stream, in the window as it is now (see
// appendFloor in page_probes.mjs).
async function appendFloor(app, rate, batches, seconds = 8) {
  const frames = await app.driver.executeAsyncScript(
    'const [rate, batches, seconds, done] = arguments; window.__bench.appendFloor(rate, batches, seconds, done)',
    rate,
    batches,
    seconds,
  )
  return frameStats(frames)
}

// ------------------------------------------------------------------- scrolling

// The 10,000-atom session flung from its newest atom to its oldest, FLING_PX
// a frame, in focus and raw mode; beside it the floor: the same cards, every
// one of them in a static copy of the stream, flung the same way.
const FLING_PX = 400

async function scrolling(app, sessions) {
  for (const focus of [true, false]) {
    const mode = focus ? 'focus' : 'raw'
    log(`scrolling the ${sessions.big.stored}-atom session from newest to oldest, ${FLING_PX} px a frame, ${mode} mode`)
    await setFocusMode(app, focus)
    await openByClick(app, sessions.big.id, sessions.big.stored)
    await sleep(1000)
    const ends = await inPage(app, 'return window.__bench.visibleEnds()')
    // The scroll bar two fifths of the way down the session, in both themes.
    for (let left = options.shots && focus ? 2 : 0; left > 0; left -= 1) {
      await inPage(app, "const s = document.querySelector('[data-testid=stream-scroll]'); s.scrollTop = s.scrollHeight * 0.4")
      await sleep(700)
      const at = await inPage(app, "const s = document.querySelector('[data-testid=stream-scroll]'); const v = s.getBoundingClientRect(); return [s.scrollTop, s.scrollHeight, [...s.querySelectorAll(':scope > [data-atom-id]')].filter((c) => { const b = c.getBoundingClientRect(); return b.bottom > v.top && b.top < v.bottom }).length]")
      log(`  the scroll bar's shot: scroll top ${at[0]} of ${at[1]} px, ${at[2]} cards in view`)
      await shot(app, `scrollbar-${await inPage(app, "return document.documentElement.getAttribute('data-theme')")}`)
      await click(app, 'theme-toggle')
      await sleep(500)
    }
    const fling = (target) =>
      app.driver.executeAsyncScript(
        `const [step, target, done] = arguments
         if (target === 'page') return window.__bench.fling(document.querySelector('[data-testid=stream-scroll]'), step, done)
         const shown = window.__bench.staticStream(window.__bench.cards)
         requestAnimationFrame(() => requestAnimationFrame(() => window.__bench.fling(shown.copy, step, (r) => (shown.restore(), done(r)))))`,
        FLING_PX,
        target,
      )
    // A frame's p95 over one fling swings with what else the machine does
    // in those seconds: each pass measures its floor beside it, and the
    // verdict takes the pass of the median ratio. The raw stream's fling is
    // several times longer, with as many more frames, and runs once.
    // The cards are copied once, after the first pass: every pass opens the
    // same session in the same mode, so the later ones reuse that copy.
    const passes = []
    let collected = null
    for (let pass = 0; pass < (focus ? SCROLL_PASSES : 1); pass++) {
      if (pass > 0) {
        await openByClick(app, sessions.big.id, sessions.big.stored)
        await sleep(1000)
      }
      const page = await fling('page')
      if (pass === 0) {
        await shot(app, `scrolled-${mode}`)
        collected = await app.driver.executeAsyncScript('window.__bench.collectCards(arguments[arguments.length - 1])')
      }
      const floor = await fling('static')
      const stats = frameStats(page.frames)
      const still = frameStats(floor.frames)
      passes.push({ page, floor, stats, still, ratio: stats.p95 / still.p95 })
    }
    await inPage(app, 'delete window.__bench.cards')
    const section = `scroll ${sessions.big.stored} atoms, newest to oldest (${mode})`
    const byRatio = [...passes].sort((a, b) => a.ratio - b.ratio)
    const { page, floor, stats, still } = byRatio[Math.floor((byRatio.length - 1) / 2)]
    const reached = passes.every((p) => p.page.firstId === ends.oldest)
    row(section, 'frames; the oldest card reached', `${stats.count} over ${stats.seconds.toFixed(1)} s; ${reached ? 'yes' : 'NO'}`, 'yes', reached)
    row(section, 'scroll height: page / every card present', `${page.scrollHeight} / ${floor.scrollHeight} px (${ends.count} cards, ${collected.missed} not copied)`)
    row(section, 'page: frame p50 / p95 / p99', `${ms(stats.p50)} / ${ms(stats.p95)} / ${ms(stats.p99)}`)
    row(section, 'static cards: frame p50 / p95 / p99', `${ms(still.p50)} / ${ms(still.p95)} / ${ms(still.p99)}`)
    row(section, `p95 ratio of each pass (${passes.length})`, passes.map((p) => `${p.ratio.toFixed(2)}x`).join(' '))
    verdict(`scroll ${sessions.big.stored} atoms newest to oldest, ${FLING_PX} px a frame, ${mode}: frame p95, median of ${passes.length} passes`, still.p95, stats.p95, 1.5)
  }
}

// --------------------------------------------------------------------- engine

// What the window costs without the page's own work: with the 10,000-atom
// session open in raw mode, copies of its last card are appended straight to
// the stream's element 50 times a second, with and without following the
// bottom, and under a few style variants. The page's stores and renders do
// nothing meanwhile (only the stream's scroll handler sees the view move), so
// the frame intervals are mostly the engine's layout, paint and compositing:
// where a frame's time goes. The floors the figures are judged against are
// measured beside them, in a copy of the stream that no page code knows.
const ENGINE_VARIANTS = [
  ['nothing arriving', { append: false, follow: false }],
  ['scroll by 1 px each tick', { append: false, follow: false, nudge: true }],
  ['append, view stays', { append: true, follow: false }],
  ['append and follow the bottom', { append: true, follow: true }],
  // The same changes made inside the frame's own callback, at the same rate:
  // what a change that waits for the next frame costs, against one that
  // lands whenever its task runs.
  ['append and follow, inside the frame', { append: true, follow: true, inFrame: true }],
  // Layout and scrolling with nothing to paint: the floor of any change.
  ['append and follow, cards invisible', { append: true, follow: true, css: '.stream-scroll > * { visibility: hidden; }' }],
]

async function engine(app, sessions) {
  await setFocusMode(app, false)
  await openByClick(app, sessions.big.id, sessions.big.stored)
  await sleep(1000)
  for (const [label, variant] of ENGINE_VARIANTS) {
    const frames = await app.driver.executeAsyncScript(
      `const [variant, seconds, done] = arguments
       const scroll = document.querySelector('[data-testid=stream-scroll]')
       const cards = scroll.querySelectorAll('.atom-card')
       // The smallest card, so the list grows as a stream of short atoms would.
       const model = [...cards].reduce((a, b) => (b.offsetHeight < a.offsetHeight ? b : a))
       const style = document.createElement('style')
       style.textContent = variant.css ?? ''
       document.head.appendChild(style)
       const added = []
       let flip = 1
       const change = () => {
         if (variant.append) {
           const copy = model.cloneNode(true)
           copy.removeAttribute('data-atom-id')
           scroll.appendChild(copy)
           added.push(copy)
         }
         if (variant.follow) scroll.scrollTop = scroll.scrollHeight
         if (variant.nudge) scroll.scrollTop += (flip = -flip)
       }
       const timer = variant.inFrame ? null : setInterval(change, 20)
       let due = 0
       const frames = []
       const end = performance.now() + seconds * 1000
       const tick = (frame) => {
         frames.push(frame)
         for (; variant.inFrame && due <= frame; due = (due || frame) + 20) change()
         if (frame < end) return requestAnimationFrame(tick)
         clearInterval(timer)
         added.forEach((node) => node.remove())
         style.remove()
         done(frames)
       }
       requestAnimationFrame(tick)`,
      variant,
      5,
    )
    const stats = frameStats(frames)
    row('engine, raw mode, 10000 atoms open', `${label}: p50 / p95 / p99`, `${ms(stats.p50)} / ${ms(stats.p95)} / ${ms(stats.p99)}`)
    await sleep(500)
  }
}

// ---------------------------------------------------------------------- memory

async function openAndClose(app, opener, dialog, closer, hold = 300) {
  await click(app, opener)
  await app.driver.wait(until.elementLocated(By.css(`[data-testid="${dialog}"]`)), 10000)
  await sleep(hold)
  await click(app, closer)
  await waitUntil(app, `return !document.querySelector('[data-testid="${dialog}"]')`, `${dialog} to close`)
}

// The steps of one cycle; --cycle-steps runs a part of them, to find which
// one holds on to memory.
const CYCLE_STEPS = new Set(options['cycle-steps'].split(','))

async function cycle(app, ctx, sessions) {
  const has = (step) => CYCLE_STEPS.has(step)
  // The 10,000-atom session, continued with streamed work. A copy each time,
  // so every cycle starts from the same session.
  let copy = null
  if (has('open')) copy = await duplicateAndOpen(app, sessions.big)
  if (copy && has('stream')) {
    writeSteps(ctx.scenario, streamSteps({ rate: MEMORY_RATE, seconds: 2000 / MEMORY_RATE }))
    const base = (await sessionState(app)).count
    await runPrompt(app, 'Continue with the streamed work')
    await untilRunEnds(app, base + 2 + 2000)
  }
  // A blank session, then a new run of 1,000 atoms.
  if (has('blank')) {
    await click(app, 'new-session')
    await untilBlank(app)
  }
  let id = null
  if (has('run')) {
    if (!has('blank')) await click(app, 'new-session')
    writeSteps(ctx.scenario, plainRun(1000))
    await runPrompt(app, 'A new run of its own')
    await waitUntil(app, "return !!window.__bench.store('session').sessionId", 'the new session')
    id = (await untilRunEnds(app, 1 + 1000)).id
  }
  // Both sessions go again, so the database and the session list stay the
  // same size from cycle to cycle.
  if (id) await deleteSession(app, id)
  if (copy) await deleteSession(app, copy)
  if (has('replay')) await replay(app, ctx, sessions)
  if (has('markup')) await markup(app, sessions)
  if (has('dialogs')) {
    await openAndClose(app, 'open-settings', 'settings-dialog', 'settings-close')
    await openAndClose(app, 'open-usage', 'usage-dialog', 'usage-close', 1000)
    await openAndClose(app, 'open-guide', 'help-dialog', 'help-close')
  }
}

// Atoms of the saved session, made the lingering run's own, one per batch at
// 200 a second, as a fast run sends them.
const REPLAY_SCRIPT = `
  const [sourceId, total, done] = arguments;
  const session = window.__bench.store('session');
  const runId = session.sessionId;
  window.__ORVALT_HOST__.invoke('load_session', { sessionId: sourceId }).then((stored) => {
    let sent = 0;
    const tick = () => {
      for (let k = 0; k < 10 && sent < total; k++, sent++) {
        const atom = { ...stored[sent % stored.length], id: crypto.randomUUID(), sessionId: runId };
        window.__ORVALT_HOST__.dispatch('atoms:batch', JSON.stringify([atom]), runId);
        window.__ORVALT_HOST__.dispatch('session:debug', JSON.stringify('[line] ' + JSON.stringify(atom)), runId);
      }
      if (sent < total) setTimeout(tick, 50);
      else done({ runId, count: session.atoms.length });
    };
    tick();
  }, (error) => done({ error: String(error) }));`

async function replay(app, ctx, sessions) {
  await click(app, 'new-session')
  await untilBlank(app)
  // The store listens to a run's events only while the run goes.
  writeSteps(ctx.scenario, [{ sleep_ms: 120000 }])
  await runPrompt(app, 'A run that only lingers')
  await waitUntil(app, "const s = window.__bench.store('session'); return !!s.sessionId && s.running", 'the lingering run')
  const outcome = await app.driver.executeAsyncScript(REPLAY_SCRIPT, sessions.big.id, 1000)
  if (outcome.error) throw new Error(`replay: ${outcome.error}`)
  await click(app, 'stop-button')
  await waitUntil(app, "return !window.__bench.store('session').running", 'the run to stop')
  await click(app, 'new-session')
  await deleteSession(app, outcome.runId)
}

// The page's own card markup, laid out and removed the way a stream does it,
// with none of the page's code running.
const MARKUP_SCRIPT = `
  const [total, done] = arguments
  const scroll = document.querySelector('[data-testid=stream-scroll]')
  const markup = window.__benchCards
  const parser = document.createElement('template')
  const shown = []
  const frame = () => new Promise((resolve) => requestAnimationFrame(resolve))
  ;(async () => {
    for (let n = 0; n < total; ) {
      for (let k = 0; k < 10 && n < total; k++, n++) {
        parser.innerHTML = markup[n % markup.length]
        const card = parser.content.firstElementChild
        scroll.append(card)
        shown.push(card)
      }
      while (shown.length > 160) shown.shift().remove()
      scroll.scrollTop = scroll.scrollHeight
      await frame()
    }
    shown.forEach((card) => card.remove())
    done(total)
  })()`

async function markup(app, sessions) {
  if (!(await inPage(app, 'return Array.isArray(window.__benchCards)'))) {
    await openByClick(app, sessions.big.id, sessions.big.stored)
    await inPage(app, "window.__benchCards = [...document.querySelectorAll('[data-testid=stream-scroll] > .atom-card')].map((card) => card.outerHTML)")
    await click(app, 'new-session')
    await untilBlank(app)
  }
  await app.driver.executeAsyncScript(MARKUP_SCRIPT, 1000)
}

// The trend line through the samples' figure `key` (kB) by cycle: its slope
// in kB a cycle and its value at a cycle. The slope is the median of the
// slopes between every two samples, and the line passes through the median
// of what is left, so that a sample taken while an answer was still on its
// way, tens of MB above its neighbours, does not tilt it as it would a
// least-squares line. Unlike first against last, it does not depend on where
// in its collection cycle the web process happens to be at either end.
function fitLine(samples, key) {
  const slopes = []
  for (let i = 0; i < samples.length; i++)
    for (let j = i + 1; j < samples.length; j++) {
      const run = samples[j].cycle - samples[i].cycle
      if (run !== 0) slopes.push((samples[j][key] - samples[i][key]) / run)
    }
  const slope = median(slopes)
  const offset = median(samples.map((x) => x[key] - slope * x.cycle))
  return { slope, at: (cycle) => offset + slope * cycle }
}

// The last half of the cycles: the first ones hold the warm-up of caches
// and allocators, what matters is whether memory has settled after it.
const lastHalf = (samples) => samples.slice(Math.floor(samples.length / 2))
const perCycle = (kb) => (Number.isFinite(kb) ? `${kb >= 0 ? '+' : ''}${(kb / 1024).toFixed(2)} MB/cycle` : 'n/a')

// Settled means a trend over the last half of at most this much a cycle.
const SETTLED_KB_PER_CYCLE = 0.1 * 1024

// The verdict on one process's private memory: the fitted figure at the
// first and the last cycle of the last half, whose ratio may grow by no more
// than the settled trend allows over those cycles.
function settledVerdict(samples, key, name) {
  const half = lastHalf(samples)
  if (half.length < 3) return
  const line = fitLine(half, key)
  const from = half[0].cycle
  const to = half[half.length - 1].cycle
  const floor = line.at(from)
  verdictIn('MB', `${name}, cycles ${from} to ${to} (${perCycle(line.slope)})`, floor / 1024, line.at(to) / 1024, 1 + (SETTLED_KB_PER_CYCLE * (to - from)) / floor, 3)
}

async function memoryCycles(app, ctx, sessions) {
  const limit = MEMORY_MINUTES === null ? `${MEMORY_CYCLES} cycles` : `${MEMORY_MINUTES} min`
  log(`memory: cycles for ${limit}`)
  const samples = []
  const started = Date.now()
  let failedCycles = 0
  const before = { ...memory(app), listeners: await inPage(app, 'return window.__bench.listenerCount()') }
  for (let n = 1; n <= MEMORY_CYCLES; n++) {
    if (MEMORY_MINUTES !== null && Date.now() - started > MEMORY_MINUTES * 60000) break
    try {
      await cycle(app, ctx, sessions)
    } catch (error) {
      // An hour of samples is worth keeping when one cycle goes wrong: the
      // cycle is left out and the next one tried, up to a third failure.
      log(`  cycle ${n} failed: ${error.message}`)
      row(`memory`, `cycle ${n}`, `failed: ${error.message.slice(0, 80)}`)
      failures += 1
      if (++failedCycles >= 3) break
      await sleep(5000)
      continue
    }
    await sleep(2000)
    const sample = {
      cycle: n,
      minutes: (Date.now() - started) / 60000,
      ...memory(app),
      listeners: await inPage(app, 'return window.__bench.listenerCount()'),
      nodes: await inPage(app, "return document.getElementsByTagName('*').length"),
    }
    samples.push(sample)
    const trendSoFar = (key) => (lastHalf(samples).length >= 3 ? perCycle(fitLine(lastHalf(samples), key).slope) : 'n/a')
    log(
      `  cycle ${n}: PSS app ${mb(sample.app)}, web ${mb(sample.web)}, network ${mb(sample.network)}; ` +
        `private app ${mb(sample.appPrivate)}, web ${mb(sample.webPrivate)}; ${sample.nodes} elements; listeners ${sample.listeners ?? 'not exposed'}; ` +
        `last-half trend, private app ${trendSoFar('appPrivate')}, web ${trendSoFar('webPrivate')}`,
    )
  }
  if (samples.length === 0) return
  const first = samples[0]
  const last = samples[samples.length - 1]
  const section = `memory, ${samples.length} cycles in ${last.minutes.toFixed(1)} min`
  for (const [key, label, judged] of [
    ['web', 'PSS web process', true],
    ['app', "PSS app's own process", true],
    ['network', 'PSS network process', false],
    ['webPrivate', 'private, web process', true],
    ['appPrivate', "private, app's own process", true],
  ]) {
    const growth = (last[key] - first[key]) / first[key]
    const value = `${mb(first[key])} / ${mb(last[key])} (${growth >= 0 ? '+' : ''}${(growth * 100).toFixed(1)} %)`
    row(section, `${label} after first / last cycle`, value, judged ? 'last within 10 % of first' : '', judged ? growth <= 0.1 : null)
  }
  const trend = (key) => {
    if (samples.length < 3) return 'n/a'
    const low = Math.min(...samples.map((x) => x[key]))
    const high = Math.max(...samples.map((x) => x[key]))
    const half = lastHalf(samples)
    const settled = half.length >= 3 ? `, last half ${perCycle(fitLine(half, key).slope)}` : ''
    return `${perCycle(fitLine(samples, key).slope)}${settled} (range ${mb(low)} to ${mb(high)})`
  }
  row(section, 'trend, private web process', trend('webPrivate'))
  row(section, "trend, private app's own process", trend('appPrivate'))
  settledVerdict(samples, 'appPrivate', "memory, private, app's own process")
  // What the web process keeps in WebKit's own allocator (the JavaScript
  // heap, the DOM, the render tree) and in the shared memory it paints into
  // goes back only as the engine collects and drops tiles, which a dozen
  // cycles does not show: in the hour of --full the whole process is judged.
  // In every run, what it holds besides (malloc's heap, JIT code, pages of
  // files) must settle; the engine's own kinds are shown by trend below.
  if (options.full) settledVerdict(samples, 'webPrivate', 'memory, private, web process')
  const outside = samples
    .filter((sample) => sample.webKinds)
    .map((sample) => ({ cycle: sample.cycle, kb: sample.webKinds.heap + sample.webKinds.jit + sample.webKinds.files }))
  if (outside.length === samples.length) settledVerdict(outside, 'kb', "memory, private, web process besides WebKit's allocator and shared memory")
  else row(section, "private, web process besides WebKit's allocator and shared memory", 'n/a (the web process could not be read by kind)')
  row(section, 'PSS before cycle 1: web / app', `${mb(before.web)} / ${mb(before.app)}`)
  if (first.webKinds && last.webKinds) {
    const names = { heap: 'malloc heap', anonymous: "WebKit's allocator", jit: 'JIT code', shared: 'shared memory', files: 'files' }
    const kinds = Object.entries(names).map(([key, name]) => `${name} ${mb(first.webKinds[key])} / ${mb(last.webKinds[key])}`)
    row(section, 'private, web process, first / last cycle, by kind', kinds.join(' · '))
    const half = lastHalf(samples).filter((sample) => sample.webKinds)
    if (half.length >= 3) {
      const byKind = half.map((sample) => ({ cycle: sample.cycle, ...sample.webKinds }))
      row(section, 'private, web process, last-half trend by kind', Object.entries(names).map(([key, name]) => `${name} ${perCycle(fitLine(byKind, key).slope)}`).join(' · '))
    }
  }
  // At most a dozen figures: evenly spaced, the last one always among them.
  const step = Math.ceil(samples.length / 12)
  const spaced = samples.filter((_, i) => i % step === 0 || i === samples.length - 1)
  const series = (key) => spaced.map((sample) => `${sample.cycle}:${(sample[key] / 1024).toFixed(0)}`).join(' ')
  row(section, 'PSS web process, cycle:MB', series('web'))
  row(section, "PSS app's process, cycle:MB", series('app'))
  row(section, 'private, web process, cycle:MB', series('webPrivate'))
  row(section, "private, app's process, cycle:MB", series('appPrivate'))
  if (spaced.every((sample) => sample.webKinds))
    row(section, "private, web process, WebKit's allocator, cycle:MB", spaced.map((sample) => `${sample.cycle}:${(sample.webKinds.anonymous / 1024).toFixed(0)}`).join(' '))
  if (first.listeners === null) row(section, 'host listener count', 'not exposed to the window (window.__ORVALT_DEBUG__.listenerCount)', 'same as after cycle 1', null)
  else {
    const counts = spaced.map((sample) => `${sample.cycle}:${sample.listeners}`).join(' ')
    row(section, 'host listener count after first / last cycle', `${first.listeners} / ${last.listeners} (before cycle 1: ${before.listeners}; ${counts})`, 'same as after cycle 1', first.listeners === last.listeners)
  }
}

// ------------------------------------------------------------------------ main

async function main() {
  if (!APP_BINARY || !FAKE_AGENT) throw new Error('ORVALT_BINARY and ORVALT_FAKE_AGENT must be set (run bench_page)')
  const ctx = setUp()
  let app = null
  try {
    const { sessions } = await seed(ctx)
    const startedAt = Date.now()
    const loadBefore = loadavg()[0]
    // A fresh start: what seeding left in memory is gone, and the page loads
    // the project and its sessions as at any start.
    const startWithRows = async () => {
      const started = await start(ctx)
      await waitUntil(started, `return document.querySelectorAll('[data-testid=session-row]').length >= 2`, 'the session rows')
      return started
    }
    app = await startWithRows()
    let used = false
    // Each part on its own: one that fails is reported and the others run.
    for (const [part, measure] of [
      ['show', () => (log(`time to show: ${OPENS} opens of each session, focus and raw mode`), timeToShow(app, sessions))],
      ['stream', () => streaming(app, ctx, sessions)],
      ['scroll', () => scrolling(app, sessions)],
      ['engine', () => engine(app, sessions)],
      ['memory', () => memoryCycles(app, ctx, sessions)],
    ]) {
      if (!ONLY.has(part)) continue
      // The memory cycles judge growth against their first sample, so they
      // start from a fresh window: that sample then holds one cycle's work,
      // not the high-water mark of the parts that ran before them.
      if (part === 'memory' && used) {
        await stop(app)
        app = await startWithRows()
      }
      used = true
      const partStarted = Date.now()
      try {
        await measure()
        log(`${part}: measured in ${((Date.now() - partStarted) / 60000).toFixed(1)} min`)
      } catch (error) {
        log(`${part} failed: ${error.stack ?? error}`)
        row(part, 'failed', String(error.message ?? error).slice(0, 100))
        failures += 1
        // Whatever the failure left open (a dialog, a run) must not spoil
        // the next part: it starts from a fresh window.
        await stop(app)
        app = await startWithRows()
      }
    }
    log(`measured in ${((Date.now() - startedAt) / 60000).toFixed(1)} min`)
    // Other work on the machine shows in every figure above.
    row('machine', 'cores, load average at start / end', `${cpus().length}, ${loadBefore.toFixed(1)} / ${loadavg()[0].toFixed(1)}`)
  } finally {
    if (app) await stop(app)
    printTable()
    if (!process.env.ORVALT_BENCH_KEEP) rmSync(ctx.home, { recursive: true, force: true })
    else log(`kept ${ctx.home}`)
  }
}

main().then(
  () => process.exit(failures > 0 ? 1 : 0),
  (error) => {
    console.error(`bench_page: ${error.stack ?? error}`)
    process.exit(1)
  },
)
