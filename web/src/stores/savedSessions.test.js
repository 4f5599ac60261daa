import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import { createPinia, setActivePinia } from 'pinia'
import { createFakeHost } from '../host/fake.js'
import { useSessionStore } from './session.js'
import { installFixtureHandlers } from '../../fixtures/host.js'
import { makeSession, PROJECT_ID, RICH_SESSION, RICH_SESSION_ID, richStoredAtoms } from '../../fixtures/sessions.js'
import golden from '../../fixtures/rich-session.md?raw'

const RUNNING_ID = '11111111-1111-4111-8111-111111111111'
const OTHER_ID = '33333333-3333-4333-8333-333333333333'
const settle = () => new Promise((resolve) => setTimeout(resolve, 0))

let fake
let db
let store
beforeEach(() => {
  vi.spyOn(console, 'log').mockImplementation(() => {})
  setActivePinia(createPinia())
  fake = createFakeHost()
  fake.install()
  db = installFixtureHandlers(fake, {
    newSessionId: RUNNING_ID,
    sessions: [RICH_SESSION, makeSession({ id: OTHER_ID })],
    stored: { [RICH_SESSION_ID]: richStoredAtoms() },
  })
  store = useSessionStore()
})
afterEach(() => {
  delete window.__ORVALT_HOST__
  vi.restoreAllMocks()
})

const callsOf = (name) => fake.calls.filter((c) => c.name === name)
const names = () => fake.calls.map((c) => c.name)
const startRun = () => store.startSession('look', '/bin/claude', PROJECT_ID)

describe('the small actions', () => {
  const fail = (name, text = 'engine failure') => fake.handle(name, () => Promise.reject(text))
  const open = async () => {
    await store.fetchSavedSessions(PROJECT_ID)
    store.sessionId = RICH_SESSION_ID
  }
  it.each([
    [
      'searchSessions without an active project',
      async () => {
        expect(await store.searchSessions('export')).toEqual([])
        expect(names()).toEqual([])
      },
    ],
    [
      'searchSessions that fails',
      async () => {
        store.activeProjectId = PROJECT_ID
        fail('search_sessions', 'fts5: syntax error')
        expect(await store.searchSessions('"')).toEqual([])
        expect(console.error).toHaveBeenCalledWith('search_sessions:', 'fts5: syntax error')
      },
    ],
    [
      'searchSessions of the active project',
      async () => {
        store.activeProjectId = PROJECT_ID
        expect((await store.searchSessions('README')).map((s) => s.id)).toEqual([RICH_SESSION_ID])
        expect(callsOf('search_sessions')[0].args).toEqual({ projectId: PROJECT_ID, query: 'README' })
      },
    ],
    [
      'saveCurrentSession with an empty title',
      async () => {
        await open()
        store.sessionTitle = ''
        let answer
        fake.handle('save_session', ({ sessionId }) => new Promise((resolve) => (answer = () => resolve(sessionId))))
        const saving = store.saveCurrentSession()
        await settle()
        // The list is asked for only once the save has answered.
        expect(names().at(-1)).toBe('save_session')
        answer()
        await saving
        expect(callsOf('save_session')[0].args).toEqual({ sessionId: RICH_SESSION_ID, title: null })
        expect(names().slice(-2)).toEqual(['save_session', 'list_sessions'])
      },
    ],
    [
      'saveCurrentSession that fails',
      async () => {
        await open()
        fail('save_session', "sessione non trovata — controlla l'ID")
        await expect(store.saveCurrentSession()).rejects.toBe("sessione non trovata — controlla l'ID")
        expect(names().at(-1)).toBe('save_session')
      },
    ],
    [
      'exportCurrentSession without a session',
      async () => {
        expect(await store.exportCurrentSession()).toBeNull()
        expect(names()).toEqual([])
      },
    ],
    [
      'exportCurrentSession that fails',
      async () => {
        await open()
        fail('export_session_to_file', 'Query returned no rows')
        expect(await store.exportCurrentSession()).toBeNull()
        expect(store.lastError).toBe('Query returned no rows')
      },
    ],
    [
      'deleteSession of another session',
      async () => {
        await open()
        await store.deleteSession(OTHER_ID)
        expect(store.savedSessions.map((s) => s.id)).toEqual([RICH_SESSION_ID])
        expect(store.sessionId).toBe(RICH_SESSION_ID)
      },
    ],
    [
      'deleteSession that fails',
      async () => {
        await open()
        fail('delete_session', 'database is locked')
        await store.deleteSession(OTHER_ID)
        expect(store.savedSessions).toHaveLength(2)
        expect(store.lastError).toBe('database is locked')
      },
    ],
    [
      'setScrollLocked(true) after 5 arrivals',
      async () => {
        store.newCount = 5
        store.setScrollLocked(true)
        expect(store.newCount).toBe(0)
      },
    ],
    [
      'fetchSavedSessions without any project',
      async () => {
        store.savedSessions = [RICH_SESSION]
        await store.fetchSavedSessions()
        expect(store.savedSessions).toEqual([])
        expect(names()).toEqual([])
      },
    ],
    [
      'fetchSavedSessions that fails',
      async () => {
        await store.fetchSavedSessions(PROJECT_ID)
        fail('list_sessions', 'apertura DB: /home/dev/.orvalt/orvalt.db')
        await store.fetchSavedSessions()
        expect(store.savedSessions).toHaveLength(2)
        expect(console.error).toHaveBeenCalledWith('list_sessions:', 'apertura DB: /home/dev/.orvalt/orvalt.db')
      },
    ],
    [
      'fetchSavedSessions with an empty argument keeps the active project',
      async () => {
        store.activeProjectId = PROJECT_ID
        await store.fetchSavedSessions('')
        expect(store.activeProjectId).toBe(PROJECT_ID)
        expect(callsOf('list_sessions')[0].args).toEqual({ projectId: PROJECT_ID })
      },
    ],
    [
      'sendControl and sendModifyPlan without a session',
      async () => {
        await store.sendControl('CONTINUE', '/bin/claude')
        await store.sendModifyPlan('more tests', '/bin/claude')
        await store.sendAnswers({ Q1: 'a' }, '/bin/claude')
        expect(console.warn.mock.calls).toEqual([
          ['[sendControl] sessionId is null — ignoring', 'CONTINUE'],
          ['[sendModifyPlan] sessionId is null — ignoring'],
        ])
        expect(names()).toEqual([])
        expect(store.atoms).toEqual([])
      },
    ],
  ])('%s', async (_, check) => {
    vi.spyOn(console, 'error').mockImplementation(() => {})
    vi.spyOn(console, 'warn').mockImplementation(() => {})
    await check()
  })
})

describe('opening a saved session', () => {
  it('opens a listed session with its figures and rebuilt cards, and leaves the model alone', async () => {
    await store.fetchSavedSessions(PROJECT_ID)
    store.sessionModel = 'opus'
    store.newCount = 4
    store.setScrollLocked(false)
    await store.loadSession(RICH_SESSION_ID)
    expect(store.atoms).toEqual(richStoredAtoms())
    expect({
      title: store.sessionTitle,
      dir: store.sessionWorkingDir,
      attachments: store.sessionAttachments,
      model: store.sessionModel,
    }).toEqual({
      title: 'Export folder',
      dir: '/home/dev/orvalt',
      attachments: ['spec.pdf', 'notes.md'],
      model: 'opus',
    })
    expect(store.sessionUsage).toEqual({
      cacheReadTokens: 48800,
      cacheWriteTokens: 640,
      inputTokens: 10450,
      model: '',
      outputTokens: 1320,
      totalCostUsd: 0.1834,
    })
    expect([store.newCount, store.scrollLocked, store.running, store.orvaltPhase]).toEqual([0, true, false, null])
    expect(store.orvaltQuestions).toEqual({
      items: ['Should the old folder still be read?', 'Is an empty setting the default?'],
    })
    expect(store.completedSteps.map((s) => s.step)).toEqual([1, 2, 3])
    expect(store.orvaltTests).toEqual({ items: ['ctest -R Export', 'npx vitest run'] })
    expect(store.orvaltRawNote).toEqual({ text: 'The README now names the setting.' })
  })

  it('opens a session the list does not name, without title, folder, files or figures', async () => {
    store.sessionTitle = 'before'
    store.sessionAttachments = ['x']
    await store.loadSession(RICH_SESSION_ID)
    expect([store.sessionTitle, store.sessionWorkingDir, store.sessionAttachments, store.sessionUsage]).toEqual([
      '',
      '',
      [],
      null,
    ])
    expect(store.orvaltPlan.steps).toHaveLength(3)
  })

  it('stops a running session first and waits for the kill', async () => {
    await startRun()
    fake.emit('orvalt:phase', 'awaiting_answers', RUNNING_ID)
    let release
    fake.handle('kill_session', () => new Promise((resolve) => (release = resolve)))
    const loading = store.loadSession(RICH_SESSION_ID)
    await settle()
    expect(names().at(-1)).toBe('kill_session')
    expect(store.sessionId).toBe(RUNNING_ID)
    release(null)
    await loading
    expect(names().slice(-2)).toEqual(['kill_session', 'load_session'])
    expect([store.running, store.orvaltPhase, store.atoms.length]).toEqual([false, null, richStoredAtoms().length])
  })

  it('leaves the error, the new id and no atoms or cards when the load fails', async () => {
    await store.loadSession(RICH_SESSION_ID)
    fake.handle('load_session', () => Promise.reject('apertura DB: /x'))
    await store.loadSession(OTHER_ID)
    expect([store.lastError, store.sessionId, store.atoms, store.orvaltPlan, store.completedSteps]).toEqual([
      'apertura DB: /x',
      OTHER_ID,
      [],
      null,
      [],
    ])
  })

  it('applies ten thousand stored atoms in one assignment', async () => {
    const rich = richStoredAtoms()
    const many = Array.from({ length: 10000 }, (_, i) => ({ ...rich[i % rich.length], id: `a-${i}` }))
    fake.handle('load_session', () => many)
    await store.loadSession(RICH_SESSION_ID)
    expect(store.atoms).toHaveLength(10000)
    expect(store.completedSteps).toHaveLength(many.filter((a) => a.content.startsWith('STEP ')).length)
    expect(store.atoms[9999].id).toBe('a-9999')
  })
})

describe('duplicating and deleting', () => {
  it('refreshes the list, then opens the copy', async () => {
    await store.fetchSavedSessions(PROJECT_ID)
    store.sessionId = RICH_SESSION_ID
    await store.duplicateCurrentSession()
    const copy = db.sessions[0].id
    expect(names().slice(-3)).toEqual(['duplicate_session', 'list_sessions', 'load_session'])
    expect(store.sessionId).toBe(copy)
    expect(store.sessionTitle).toBe('Export folder (copy)')
    expect(store.atoms.map((a) => a.content)).toEqual(richStoredAtoms().map((a) => a.content))
  })

  it('puts a failed duplication in the error', async () => {
    store.sessionId = OTHER_ID
    fake.handle('duplicate_session', () => Promise.reject('Query returned no rows'))
    await store.duplicateCurrentSession()
    expect([store.lastError, store.sessionId]).toEqual(['Query returned no rows', OTHER_ID])
  })

  it('leaves a blank session, awaited, when the open session is deleted', async () => {
    await store.fetchSavedSessions(PROJECT_ID)
    await store.loadSession(RICH_SESSION_ID)
    await store.deleteSession(RICH_SESSION_ID)
    expect([store.sessionId, store.atoms, store.sessionTitle, store.orvaltPlan]).toEqual([null, [], '', null])
    expect(store.savedSessions.map((s) => s.id)).toEqual([OTHER_ID])
  })

  it('stops the open session’s run before the delete of it is done', async () => {
    await startRun()
    let release
    fake.handle('kill_session', () => new Promise((resolve) => (release = resolve)))
    let done = false
    const deleting = store.deleteSession(RUNNING_ID).then(() => (done = true))
    await settle()
    expect(names().slice(-2)).toEqual(['delete_session', 'kill_session'])
    expect(done).toBe(false)
    release(null)
    await deleting
    expect([store.sessionId, store.running, store.atoms]).toEqual([null, false, []])
  })
})

describe('the Markdown export', () => {
  it('writes what is stored, not what is on screen', async () => {
    vi.useFakeTimers({ now: new Date('2026-12-15T23:59:59.999Z'), toFake: ['Date'] })
    await store.fetchSavedSessions(PROJECT_ID)
    await store.loadSession(RICH_SESSION_ID)
    store.sessionModel = 'opus'
    // On screen only: a separator and an atom whose save failed.
    fake.handle('save_local_atom', () => Promise.reject('disk I/O error'))
    store.pushLocalAtom('never stored')
    store.atoms = [...store.atoms, { ...store.atoms[0], id: 'sep', content: '\u0000separator' }]
    const path = await store.exportCurrentSessionMarkdown('/home/dev/orvalt')
    vi.useRealTimers()
    expect(path).toBe(`/home/dev/Downloads/orvalt-session-${RICH_SESSION_ID.slice(0, 8)}.md`)
    expect(db.markdown.get(RICH_SESSION_ID)).toBe(golden)
  })

  it.each([
    ['without a session', () => {}, null],
    [
      'when the stored atoms cannot be read',
      () => fake.handle('load_session', () => Promise.reject('apertura DB: /x')),
      'apertura DB: /x',
    ],
    [
      'when the file cannot be written',
      () => fake.handle('export_session_to_markdown', () => Promise.reject('Not a directory (20)')),
      'Not a directory (20)',
    ],
  ])('answers null %s', async (_, arrange, error) => {
    if (error) store.sessionId = RICH_SESSION_ID
    arrange()
    expect(await store.exportCurrentSessionMarkdown()).toBeNull()
    expect(store.lastError).toBe(error)
  })
})
