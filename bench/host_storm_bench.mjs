// The window host under a storm of concurrent bridge calls: the time until
// every call has settled and the peak memory of the app process, against
// its idle figure.
//
//   node bench/host_storm_bench.mjs [--full] [--names N] [--name-bytes B] [--atoms N] [--calls N]
//        [--searches N] [--words N] [--cap-gib G] [--timeout-s S]
//
// The default is the light form: 300 mixed calls on a session of 10,000
// attachment names of 1 KB (list_sessions answers about 10 MB), then eight
// concurrent searches of 30,000 one-letter words. --full (or
// ORVALT_BENCH_FULL=1) is the heavy form, about twenty minutes: 2,000 mixed
// calls on 100,000 names (answers of about 100 MB), then eight searches of
// 300,000 words. The options below change either form. The session has one atom
// unless --atoms says more; with more, the store's own work on each list
// grows with them (its join carries the record once per atom), not the
// host's. --cap-gib ends the app
// when its RSS passes that figure (default 12), so that a run that grows
// without bound cannot take the machine. ORVALT_BINARY and ORVALT_STORM_HOME
// must be set; the bench_host_storm wrapper sets both and gives the script an
// X server of its own. A crash or a cap is reported, not thrown,
// and the run ends with a non-zero status.

import { parseArgs } from 'node:util'
import { rmSync } from 'node:fs'
import { App, mib, runStorm, seedStormHome } from '../web/e2e/stormKit.mjs'

const full = process.argv.includes('--full') || process.env.ORVALT_BENCH_FULL === '1'
const { values: options } = parseArgs({
  options: {
    full: { type: 'boolean', default: full },
    names: { type: 'string', default: full ? '100000' : '10000' },
    'name-bytes': { type: 'string', default: '1024' },
    atoms: { type: 'string', default: '1' },
    calls: { type: 'string', default: full ? '2000' : '300' },
    searches: { type: 'string', default: '8' },
    words: { type: 'string', default: full ? '300000' : '30000' },
    'cap-gib': { type: 'string', default: '12' },
    'timeout-s': { type: 'string', default: '2400' },
    only: { type: 'string', default: 'mixed,search' },
  },
})
const log = (text) => process.stderr.write(`[bench_host_storm] ${text}\n`)
const capBytes = Number(options['cap-gib']) * 1024 ** 3
const timeoutMs = Number(options['timeout-s']) * 1000
const only = new Set(options.only.split(','))

function report(name, result) {
  const state = result.state ?? {}
  const unfinished = !(state.settled >= state.total)
  const outcome = result.crashed ? 'CRASHED' : result.capped ? `ENDED AT THE ${options['cap-gib']} GiB CAP` : unfinished ? 'alive but NOT FINISHED' : 'finished'
  console.log(`${name}: ${outcome} after ${result.seconds.toFixed(1)} s`)
  // A storm the app did not come through is the bench's failure, not a figure.
  if (outcome !== 'finished') process.exitCode = 1
  console.log(`  settled ${state.settled ?? '?'}/${state.total ?? '?'} (ok ${state.ok ?? '?'}, failed ${state.failed ?? '?'})`)
  console.log(`  app idle RSS ${mib(result.idle?.rss)}, PSS ${mib(result.idle?.pss)}`)
  console.log(`  app peak RSS ${mib(result.peakRss)} (+${mib(result.peakRss - (result.idle?.rss ?? 0))} over idle), peak PSS ${mib(result.peakPss)}`)
  if (state.errors?.length) console.log(`  first errors: ${JSON.stringify(state.errors.slice(0, 5))}`)
}

async function storm(name, seed, calls) {
  log(`${name}: seeding ${seed.names} names of ${seed.nameBytes} bytes, ${seed.atoms ?? 1} atoms`)
  const home = seedStormHome(seed)
  const app = await App.start({ home: home.home })
  try {
    // The idle figure is taken once the page has started and settled.
    await new Promise((resolve) => setTimeout(resolve, 2000))
    log(`${name}: ${calls.calls} calls, ${calls.searches ?? 0} searches of ${calls.words ?? 0} words`)
    report(name, await runStorm(app, { projectId: home.projectId, sessionId: home.sessionId, ...calls }, { capBytes, timeoutMs, log }))
  } finally {
    await app.stop()
    rmSync(home.home, { recursive: true, force: true })
  }
}

const seed = { names: Number(options.names), nameBytes: Number(options['name-bytes']), atoms: Number(options.atoms) }
if (only.has('mixed')) await storm('mixed storm', seed, { calls: Number(options.calls) })
if (only.has('search')) await storm('search storm', { names: 10, nameBytes: 16 }, { calls: 0, searches: Number(options.searches), words: Number(options.words) })
