// A storm of concurrent bridge calls on a home with one very large session
// record, and the memory of the app process (not its web processes) while it
// runs. Shared by the real-window test and bench_host_storm.

import { spawnSync } from 'node:child_process'
import { readFileSync, readlinkSync, realpathSync } from 'node:fs'
import { App, APP_BINARY, makeHome, memoryRollup, sleep } from './harness.mjs'

export const STORM_HOME = process.env.ORVALT_STORM_HOME

// A home whose project holds one session of `names` attachment names of
// `nameBytes` bytes each and `atoms` atoms, written by the program's own store.
export function seedStormHome({ names, nameBytes, atoms = 1 }) {
  if (!STORM_HOME) throw new Error('ORVALT_STORM_HOME must name the storm_home program')
  const home = makeHome()
  const env = { ...process.env, HOME: home }
  delete env.USERPROFILE
  const seeded = spawnSync(STORM_HOME, [String(names), String(nameBytes), String(atoms)], { env, encoding: 'utf8' })
  if (seeded.status !== 0) throw new Error(`storm_home failed: ${seeded.stderr}`)
  return { home, ...JSON.parse(seeded.stdout) }
}

// The pid of the app itself among the driver's processes.
export function appPid(app) {
  const binary = realpathSync(APP_BINARY)
  for (const pid of app.groupMembers()) {
    try {
      if (readlinkSync(`/proc/${pid}/exe`) === binary) return Number(pid)
    } catch {
      // gone, or not ours to read
    }
  }
  return null
}

export function alive(pid) {
  try {
    const state = readFileSync(`/proc/${pid}/stat`, 'utf8').split(') ')[1]?.[0]
    return state !== undefined && state !== 'Z' && state !== 'X'
  } catch {
    return false
  }
}

// RSS, its high-water mark and PSS of the process, in bytes; null once gone.
export function memoryOf(pid) {
  try {
    const status = readFileSync(`/proc/${pid}/status`, 'utf8')
    const field = (text, name) => Number(new RegExp(`^${name}:\\s+(\\d+) kB`, 'm').exec(text)?.[1] ?? NaN) * 1024
    const rollup = memoryRollup(pid)
    if (!rollup) return null
    return { rss: field(status, 'VmRSS'), hwm: field(status, 'VmHWM'), pss: rollup.pss * 1024 }
  } catch {
    return null
  }
}

// Samples the process's memory until stopped; ends the process when its RSS
// passes `capBytes`, so that a run that grows without bound cannot take the
// machine with it.
export function watchMemory(pid, { capBytes = Infinity, everyMs = 200 } = {}) {
  const watch = { peakRss: 0, peakPss: 0, capped: false, gone: false }
  const tick = () => {
    const now = memoryOf(pid)
    if (!now || !alive(pid)) {
      watch.gone = true
      return
    }
    watch.peakRss = Math.max(watch.peakRss, now.rss, now.hwm)
    watch.peakPss = Math.max(watch.peakPss, now.pss)
    if (now.rss > capBytes) {
      watch.capped = true
      try {
        process.kill(pid, 'SIGKILL')
      } catch {
        // already gone
      }
    }
  }
  tick()
  const timer = setInterval(tick, everyMs)
  watch.stop = () => {
    clearInterval(timer)
    tick()
    return watch
  }
  return watch
}

// Starts the storm in the page: `calls` concurrent calls, a mix of lists of
// the big session's project, loads of its session, searches, unknown command
// names and ids that name nothing or are of the wrong kind, plus `searches`
// concurrent searches of `words` one-letter words each. Answers are counted
// and dropped at once. The outcome is kept in window.__storm.
export function startStorm(app, { projectId, sessionId, calls, searches = 0, words = 0, searchFor = 'storm parser' }) {
  return app.driver.executeScript(
    `const [projectId, sessionId, calls, searches, words, searchFor] = arguments
     const host = window.__ORVALT_HOST__
     const storm = { total: calls + searches, settled: 0, ok: 0, failed: 0, items: 0, kinds: {}, errors: [] }
     window.__storm = storm
     const kinds = [
       ['list', () => host.invoke('list_sessions', { projectId })],
       ['load', () => host.invoke('load_session', { sessionId })],
       ['search', () => host.invoke('search_sessions', { projectId, query: searchFor })],
       ['unknown', (i) => host.invoke('no_such_command_' + (i % 7), {})],
       ['bad id', (i) => i % 2 ? host.invoke('load_session', { sessionId: 'no-such-' + i }) : host.invoke('list_sessions', { projectId: i })],
     ]
     const letters = 'abcdefghijklmnopqrstuvwxyzàéïõüßçñ'
     const query = Array.from({ length: words }, (_, i) => letters[i % letters.length]).join(' ')
     const settle = (kind, promise) => promise.then(
       (value) => {
         storm.ok++
         storm.items += Array.isArray(value) ? value.length : 1
         const seen = (storm.kinds[kind] ??= { ok: 0, failed: 0 })
         seen.ok++
         // The names of the big session, as the list answered them.
         if (kind === 'list') {
           const names = value.find((s) => s.id === sessionId)?.attachments?.length ?? -1
           seen.fewestNames = Math.min(seen.fewestNames ?? Infinity, names)
         }
       },
       (error) => {
         storm.failed++
         ;(storm.kinds[kind] ??= { ok: 0, failed: 0 }).failed++
         if (storm.errors.length < 20) storm.errors.push(kind + ': ' + String(error).slice(0, 200))
       },
     ).finally(() => { storm.settled++ })
     for (let i = 0; i < searches; i++) settle('long search', host.invoke('search_sessions', { projectId, query }))
     for (let i = 0; i < calls; i++) {
       const [kind, call] = kinds[i % kinds.length]
       settle(kind, call(i))
     }
     return true`,
    projectId,
    sessionId,
    calls,
    searches,
    words,
    searchFor,
  )
}

export function stormState(app) {
  return app.driver.executeScript('return window.__storm')
}

// Runs one storm to its end, or until the app is gone or `timeoutMs` has
// passed. Answers the outcome with the time taken and the peak memory.
export async function runStorm(app, storm, { capBytes = Infinity, timeoutMs = 600000, log = () => {} } = {}) {
  const pid = appPid(app)
  if (!pid) throw new Error('the app process was not found')
  const idle = memoryOf(pid)
  const watch = watchMemory(pid, { capBytes })
  const started = Date.now()
  let state = null
  let lastLog = started
  try {
    await startStorm(app, storm)
    for (;;) {
      await sleep(250)
      if (watch.gone) break
      try {
        state = await stormState(app)
      } catch (error) {
        if (!alive(pid)) break
        throw error
      }
      if (state.settled >= state.total) break
      if (Date.now() - started > timeoutMs) break
      if (Date.now() - lastLog > 10000) {
        lastLog = Date.now()
        const now = memoryOf(pid)
        log(
          `${state.settled}/${state.total} settled after ${((Date.now() - started) / 1000).toFixed(0)} s, RSS ${mib(now?.rss)}`,
        )
      }
    }
  } finally {
    watch.stop()
  }
  return {
    pid,
    seconds: (Date.now() - started) / 1000,
    idle,
    peakRss: watch.peakRss,
    peakPss: watch.peakPss,
    capped: watch.capped,
    crashed: !alive(pid) && !watch.capped,
    state,
  }
}

export function mib(bytes) {
  return bytes === undefined || bytes === null || Number.isNaN(bytes) ? '?' : `${(bytes / 1048576).toFixed(0)} MiB`
}

export { App }
