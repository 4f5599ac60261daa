// The window host under a storm of concurrent calls whose answers are large:
// every call is answered, the app lives on, and the answers are whole.
// bench_host_storm runs the heavy form of the same storm.

import { after, before, describe, it } from 'node:test'
import assert from 'node:assert/strict'
import { rmSync } from 'node:fs'
import { alive, App, runStorm, seedStormHome } from './stormKit.mjs'

const NAMES = 10000 // of 1 KB each: list_sessions answers about 10 MB
// The searches of the mix match nothing, so that the lists alone carry the
// large answers and the storm stays well within a test's time.
const CALLS = 250

describe('the window host under a storm of calls', () => {
  let seeded
  let app
  before(async () => {
    seeded = seedStormHome({ names: NAMES, nameBytes: 1024 })
    app = await App.start({ home: seeded.home })
  })
  after(async () => {
    await app?.stop()
    if (seeded) rmSync(seeded.home, { recursive: true, force: true })
  })

  it('answers every call of a mixed storm and of long searches, each once and whole', async () => {
    const result = await runStorm(
      app,
      {
        projectId: seeded.projectId,
        sessionId: seeded.sessionId,
        calls: CALLS,
        searches: 8,
        words: 20000,
        searchFor: 'nothing matches this',
      },
      { timeoutMs: 100000 },
    )
    assert.ok(!result.crashed, 'the app died during the storm')
    assert.ok(alive(result.pid))
    const { state } = result
    assert.equal(state.settled, state.total, JSON.stringify(state))
    const share = CALLS / 5
    assert.deepEqual(state.kinds.list, { ok: share, failed: 0, fewestNames: NAMES })
    assert.deepEqual(state.kinds.load, { ok: share, failed: 0 })
    // A newer search stops an older one still running, which then answers
    // that it was superseded: concurrent searches may fail so, never else.
    const searches = state.kinds.search
    assert.equal(searches.ok + searches.failed, share, JSON.stringify(searches))
    assert.deepEqual(state.kinds.unknown, { ok: 0, failed: share })
    // Half of the bad ids name no session (an empty answer), half are of
    // the wrong kind (an argument error).
    assert.deepEqual(state.kinds['bad id'], { ok: share / 2, failed: share / 2 })
    const long = state.kinds['long search']
    assert.equal(long.ok + long.failed, 8, JSON.stringify(long))
    assert.ok(searches.ok + long.ok > 0, 'every search was superseded')
    const expected =
      /^unknown: Command no_such_command_\d+ not found$|^bad id: |^(long )?search: search superseded by a newer search$/
    assert.ok(
      state.errors.every((e) => expected.test(e)),
      state.errors.join('\n'),
    )

    // The bridge still works, and answers in full.
    const after = await app.invoke('list_sessions', { projectId: seeded.projectId })
    assert.equal(after.ok, true)
    assert.equal(after.value[0].attachments.length, NAMES)
  })
})
