import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import { createPinia, setActivePinia } from 'pinia'
import { createFakeHost } from '../host/fake.js'
import { useSessionStore } from './session.js'
import { installFixtureHandlers } from '../../fixtures/host.js'
import { PROJECT_ID } from '../../fixtures/sessions.js'
import recorded from '../../fixtures/runs/bridge-run.json'
import { RECORDED_SESSION_ID } from '../../fixtures/runs/recording.js'
import * as runs from '../../fixtures/runs/index.js'

// A run recorded through the real window, and the hand-written runs that
// other tests replay: both must have the shapes the window delivers.
const keysOf = (value) =>
  value !== null && typeof value === 'object' && !Array.isArray(value) ? Object.keys(value) : typeof value
const shapes = new Map()
for (const { event, payload, ...rest } of recorded) {
  shapes.set(event, {
    envelope: ['event', 'payload', ...Object.keys(rest)],
    payload: event === 'atoms:batch' ? payload.map(keysOf)[0] : keysOf(payload),
  })
}
const handWritten = Object.entries(runs)
  .flatMap(([name, value]) =>
    Array.isArray(value) && Array.isArray(value[0]) ? value.map((run, i) => [`${name}[${i}]`, run]) : [[name, value]],
  )
  .filter(
    ([, events]) => Array.isArray(events) && events.length > 0 && events.every((e) => e && typeof e.event === 'string'),
  )

describe('the recorded run', () => {
  beforeEach(() => vi.spyOn(console, 'log').mockImplementation(() => {}))
  afterEach(() => {
    delete window.__ORVALT_HOST__
    vi.restoreAllMocks()
  })

  it('replays through the store as the window delivered it', async () => {
    setActivePinia(createPinia())
    const fake = createFakeHost()
    fake.install()
    const db = installFixtureHandlers(fake, { newSessionId: RECORDED_SESSION_ID })
    const store = useSessionStore()
    await store.startSession('look around', '/bin/claude', PROJECT_ID, null, '/w', null, 'demo')
    for (const { event, payload, sessionId } of recorded) fake.emit(event, payload, sessionId)
    await new Promise((resolve) => setTimeout(resolve, 0))

    expect(store.running).toBe(false)
    expect(store.orvaltAnalysis).toEqual({ text: 'The repository is small.' })
    expect(store.orvaltPlan).toEqual({ steps: ['1. Read', '2. Write'] })
    expect(store.orvaltPhase).toBe('awaiting_confirmation')
    expect(store.atoms.map((a) => a.atomType)).toEqual([
      'UserReply',
      'AgentNote',
      'FileTouch',
      'OrvaltEvent',
      'OrvaltEvent',
      'AgentNote',
    ])
    expect(store.sessionUsage.model).toBe('')
    expect([...db.saved.values()].map((a) => a.content)).toEqual([
      'look around',
      'ANALYSIS\nThe repository is small.',
      'PLAN\n1. Read\n2. Write',
    ])
  })

  it.each(handWritten)('%s has the shapes the window delivers', (_, events) => {
    for (const envelope of events.filter((e) => shapes.has(e.event))) {
      const shape = shapes.get(envelope.event)
      const atoms = envelope.event === 'atoms:batch' ? envelope.payload : []
      expect({
        event: envelope.event,
        envelope: Object.keys(envelope),
        payload: envelope.event === 'atoms:batch' ? shape.payload : keysOf(envelope.payload),
      }).toEqual({ event: envelope.event, ...shape })
      for (const atom of atoms) expect(Object.keys(atom)).toEqual(shape.payload)
    }
  })
})
