import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import { createPinia, setActivePinia } from 'pinia'
import { createFakeHost } from '../host/fake.js'
import { useSessionStore } from './session.js'
import { installFixtureHandlers } from '../../fixtures/host.js'
import { makeSession, OTHER_PROJECT_ID, PROJECT_ID, richStoredAtoms } from '../../fixtures/sessions.js'
import {
  INTERLEAVED,
  replay,
  RUN_A_HEAD,
  RUN_A_TAIL,
  RUN_B,
  SESSION_A,
  SESSION_B,
  withoutDebug,
} from '../../fixtures/runs/index.js'

const settle = () => new Promise((resolve) => setTimeout(resolve, 0))
const B_ATOMS = richStoredAtoms().map((a) => ({ ...a, sessionId: SESSION_B }))

let fake
let db
let store
let nextRunId
beforeEach(() => {
  vi.spyOn(console, 'log').mockImplementation(() => {})
  setActivePinia(createPinia())
  fake = createFakeHost()
  fake.install()
  db = installFixtureHandlers(fake, { stored: { [SESSION_B]: B_ATOMS } })
  nextRunId = SESSION_A
  fake.handle('run_orvalt', (args) => args.existingSessionId ?? nextRunId)
  store = useSessionStore()
})
afterEach(() => {
  delete window.__ORVALT_HOST__
  vi.restoreAllMocks()
})

const start = (existingSessionId = null, prompt = 'look') =>
  store.startSession(prompt, '/bin/claude', PROJECT_ID, null, '/w', null, null, null, existingSessionId)
const savesOf = (sessionId) =>
  fake.calls.filter((c) => c.name === 'save_local_atom' && c.args.atom.sessionId === sessionId)
const snapshot = () => ({
  atoms: store.atoms.map((a) => a.id),
  cards: [store.orvaltAnalysis, store.orvaltPlan, store.orvaltPhase, store.completedSteps.length],
  usage: store.sessionUsage,
  running: store.running,
  lastError: store.lastError,
})

describe('events of one session never reach another', () => {
  it('drops a killed run’s tail after another session is opened', async () => {
    store.activeProjectId = PROJECT_ID
    await start()
    replay(fake, RUN_A_HEAD)
    await store.loadSession(SESSION_B)
    expect(fake.calls.at(-2)).toEqual({ name: 'kill_session', args: { sessionId: SESSION_A } })
    const before = snapshot()
    await settle()
    const saves = fake.calls.filter((c) => c.name === 'save_local_atom').length

    replay(fake, RUN_A_TAIL)
    await settle()
    expect(snapshot()).toEqual(before)
    expect(before).toMatchObject({ running: false, lastError: null })
    expect(fake.calls.filter((c) => c.name === 'save_local_atom')).toHaveLength(saves)
    // The stopped session's end still refreshes the list.
    expect(fake.calls.at(-1).name).toBe('list_sessions')
  })

  it('applies nothing while no session is open, and the stopped run’s end clears the stop', async () => {
    await start()
    replay(fake, RUN_A_HEAD)
    await store.stopSession()
    await store.newSession()
    replay(fake, RUN_A_TAIL)
    await settle()
    expect([store.atoms, store.orvaltPlan, store.sessionUsage, store.lastError]).toEqual([[], null, null, null])

    // Back on A, a new run's error is not taken for the stop's.
    await store.loadSession(SESSION_A)
    await start(SESSION_A)
    fake.emit('session:error', { code: 'ERR_CLAUDE_RUNTIME', message: 'A failed again' }, SESSION_A)
    expect(store.lastError).toBe('A failed again')
  })

  it('gives a run started right after a stop its own events, an early error included', async () => {
    await start()
    replay(fake, RUN_A_HEAD)
    await store.stopSession()
    await store.newSession()
    nextRunId = SESSION_B
    await start()
    fake.emit('session:error', { code: 'ERR_CLAUDE_RUNTIME', message: 'B overloaded' }, SESSION_B)
    expect(store.lastError).toBe('B overloaded')
    fake.emit('session:complete', SESSION_B, SESSION_B)
    expect(store.running).toBe(false)

    await start(SESSION_B)
    replay(fake, INTERLEAVED)
    await settle()
    expect(store.lastError).toBeNull()
    expect(store.orvaltAnalysis).toEqual({ text: 'B reads the composer.' })
    expect(store.orvaltReport).toEqual({ text: 'B is done.' })
    expect(store.orvaltPlan).toBeNull()
    expect(store.atoms.filter((a) => a.atomType === 'Error')).toEqual([])
    expect(store.sessionUsage).toEqual(
      withoutDebug(RUN_B)
        .filter((e) => e.event === 'session:usage')
        .at(-1).payload,
    )
    expect(store.running).toBe(false)
  })

  it('keeps the open run going when the stopped session ends', async () => {
    await start()
    replay(fake, RUN_A_HEAD)
    await store.stopSession()
    await store.newSession()
    nextRunId = SESSION_B
    await start()
    replay(fake, RUN_A_TAIL)
    await settle()
    expect([store.running, store.lastError, store.orvaltAnalysis, store.sessionUsage]).toEqual([true, null, null, null])
    expect(store.atoms.map((a) => a.sessionId)).toEqual([SESSION_B])
  })

  it('shows a new session’s early error, which follows the answer', async () => {
    fake.handle('run_orvalt', () => {
      setTimeout(() =>
        fake.emit(
          'session:error',
          { code: 'ERR_BINARY_INVALID', message: 'Binary path is invalid. Check the profile settings.' },
          SESSION_A,
        ),
      )
      return SESSION_A
    })
    const idle = start().then(() => store.untilIdle(1000))
    await expect(idle).resolves.toBe(true)
    expect(store.lastError).toBe('Binary path is invalid. Check the profile settings.')
  })
})

describe('a page atom saved before its session’s row exists', () => {
  const promptSaves = () => savesOf(SESSION_A).filter((c) => c.args.atom.content === 'look')

  it('is sent again, same atom and id, on its session’s next event, and then never again', async () => {
    db.missingRows.add(SESSION_A)
    await start()
    await settle()
    expect(db.saved.size).toBe(0)
    fake.emit('session:debug', '[run_orvalt] args: …', SESSION_A)
    await settle()
    expect(promptSaves()).toHaveLength(1)

    db.missingRows.delete(SESSION_A)
    fake.emit('atoms:batch', [], SESSION_A)
    await settle()
    fake.emit('session:complete', SESSION_A, SESSION_A)
    await settle()
    const saves = promptSaves()
    expect(saves).toHaveLength(2)
    expect(saves[1].args).toEqual(saves[0].args)
    expect([...db.saved.values()].map((a) => a.content)).toEqual(['look'])
  })

  it('is retried on its own session’s events also after the page has moved on', async () => {
    db.missingRows.add(SESSION_A)
    await start()
    await settle()
    await store.newSession()
    db.missingRows.delete(SESSION_A)
    fake.emit('orvalt:analysis', { text: 'late' }, SESSION_A)
    await settle()
    expect([...db.saved.values()].map((a) => a.sessionId)).toEqual([SESSION_A])
    expect(store.atoms).toEqual([])
  })

  it.each([
    ['the completion', 'session:complete', SESSION_A],
    [
      'a start that failed',
      'session:error',
      { code: 'ERR_SPAWN_FAILED', message: 'Could not start the Claude binary.' },
    ],
  ])('gets a last try at %s, then one console line', async (_, event, payload) => {
    const errors = vi.spyOn(console, 'error').mockImplementation(() => {})
    db.missingRows.add(SESSION_A)
    await start()
    await settle()
    fake.emit(event, payload, SESSION_A)
    await settle()
    fake.emit('atoms:batch', [], SESSION_A)
    await settle()
    expect(promptSaves()).toHaveLength(2)
    expect(errors.mock.calls.filter(([first]) => first === 'save_local_atom:')).toHaveLength(1)
  })

  it('is not retried after any other failure', async () => {
    fake.handle('save_local_atom', () => Promise.reject('disk I/O error'))
    await start()
    await settle()
    fake.emit('atoms:batch', [], SESSION_A)
    fake.emit('session:complete', SESSION_A, SESSION_A)
    await settle()
    expect(promptSaves()).toHaveLength(1)
  })

  it('is retried once for events that came while its save was on the way', async () => {
    let answer
    fake.handle('save_local_atom', () => new Promise((resolve, reject) => (answer = { resolve, reject })))
    await start()
    fake.emit('orvalt:phase', 'awaiting_answers', SESSION_A)
    fake.emit('atoms:batch', [], SESSION_A)
    expect(promptSaves()).toHaveLength(1)
    answer.reject('FOREIGN KEY constraint failed')
    await settle()
    expect(promptSaves()).toHaveLength(2)
    answer.resolve(null)
    await settle()
    fake.emit('atoms:batch', [], SESSION_A)
    await settle()
    expect(promptSaves()).toHaveLength(2)
  })
})

describe('stale answers', () => {
  const deferred = () => {
    const pending = new Map()
    return {
      handler: (key) => (args) => new Promise((resolve, reject) => pending.set(args[key], { resolve, reject })),
      answer: (id, value) => pending.get(id).resolve(value),
      fail: (id, text) => pending.get(id).reject(text),
    }
  }

  it.each([
    ['answers last', (loads) => loads.answer(SESSION_A, richStoredAtoms()), null],
    ['fails last', (loads) => loads.fail(SESSION_A, 'apertura DB: /x'), null],
  ])('keeps the newer of two loads when the older %s', async (_, late, error) => {
    const loads = deferred()
    fake.handle('load_session', loads.handler('sessionId'))
    const first = store.loadSession(SESSION_A)
    await settle()
    const second = store.loadSession(SESSION_B)
    await settle()
    loads.answer(SESSION_B, B_ATOMS)
    await second
    late(loads)
    await first
    expect(store.sessionId).toBe(SESSION_B)
    expect(store.atoms.map((a) => a.sessionId)).toEqual(B_ATOMS.map(() => SESSION_B))
    expect(store.lastError).toBe(error)
  })

  it('drops a load answered after the page left that session', async () => {
    const loads = deferred()
    fake.handle('load_session', loads.handler('sessionId'))
    const loading = store.loadSession(SESSION_B)
    await settle()
    await store.newSession()
    loads.answer(SESSION_B, B_ATOMS)
    await loading
    expect([store.sessionId, store.atoms, store.orvaltPlan]).toEqual([null, [], null])
  })

  it('keeps the list of the project the page moved to', async () => {
    const lists = deferred()
    fake.handle('list_sessions', lists.handler('projectId'))
    const first = store.fetchSavedSessions(PROJECT_ID)
    const second = store.fetchSavedSessions(OTHER_PROJECT_ID)
    lists.answer(OTHER_PROJECT_ID, [makeSession({ id: SESSION_B, projectId: OTHER_PROJECT_ID })])
    await second
    lists.answer(PROJECT_ID, [makeSession({ id: SESSION_A })])
    await first
    expect(store.savedSessions.map((s) => s.id)).toEqual([SESSION_B])
  })

  it('keeps the newer of two lists of one project answered out of order', async () => {
    const answers = []
    fake.handle('list_sessions', () => new Promise((resolve) => answers.push(resolve)))
    const older = store.fetchSavedSessions(PROJECT_ID)
    const newer = store.fetchSavedSessions(PROJECT_ID)
    answers[1]([makeSession({ id: SESSION_B })])
    await newer
    answers[0]([makeSession({ id: SESSION_A })])
    await older
    expect(store.savedSessions.map((s) => s.id)).toEqual([SESSION_B])
  })
})
