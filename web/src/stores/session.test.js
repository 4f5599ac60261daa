import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import { createPinia, setActivePinia } from 'pinia'
import { defineComponent, h, nextTick } from 'vue'
import { mount } from '@vue/test-utils'
import { createFakeHost } from '../host/fake.js'
import { useSessionStore } from './session.js'
import { rebuildCards } from './cardRebuild.js'
import { MARKER_KINDS } from '../lib/markerKinds.js'
import { markerSample } from '../testing/markerCardTestHost.js'
import { installFixtureHandlers } from '../../fixtures/host.js'
import { makeSession, PROJECT_ID } from '../../fixtures/sessions.js'
import { PLAN_PROMPT, PLAN_RUN, PLAN_SESSION_ID, PLAN_STEPS_RUN, replay, usage } from '../../fixtures/runs/index.js'

const RUN_EVENTS = [
  'atoms:batch',
  'session:complete',
  'session:error',
  'session:debug',
  'orvalt:phase',
  'orvalt:step_complete',
  'session:usage',
  'orvalt:raw_note',
  'orvalt:analysis',
  'orvalt:questions',
  'orvalt:plan',
  'orvalt:report',
  'orvalt:tests',
  'orvalt:closing',
]
const ID = '11111111-1111-4111-8111-111111111111'
const note = (n, sessionId = ID) => ({
  id: `00000000-0000-4000-8000-${String(n).padStart(12, '0')}`,
  atomType: 'AgentNote',
  filePath: null,
  fileType: null,
  action: null,
  content: `note ${n}`,
  collapsed: true,
  source: 'Stdout',
  receivedAt: '2026-12-14T09:00:00.000000Z',
  sessionId,
})
// Lets the saves that the store does not wait for reach the fake.
const settle = () => new Promise((resolve) => setTimeout(resolve, 0))

let fake
let db
let store

function setUp(hostOptions, fixtureOptions = {}) {
  setActivePinia(createPinia())
  fake = createFakeHost(hostOptions)
  fake.install()
  db = installFixtureHandlers(fake, { newSessionId: ID, ...fixtureOptions })
  store = useSessionStore()
}

const start = (overrides = {}) => {
  const a = {
    prompt: 'look around',
    binary: '/bin/claude',
    projectId: PROJECT_ID,
    configDir: null,
    workingDir: '/w',
    profileLabel: 'claude',
    title: 'demo',
    model: null,
    existingSessionId: null,
    attachments: null,
    stepByStep: false,
    ...overrides,
  }
  return store.startSession(
    a.prompt,
    a.binary,
    a.projectId,
    a.configDir,
    a.workingDir,
    a.profileLabel,
    a.title,
    a.model,
    a.existingSessionId,
    a.attachments,
    a.stepByStep,
  )
}
const emit = (event, payload, sessionId = ID) => fake.emit(event, payload, sessionId)
const callsOf = (name) => fake.calls.filter((c) => c.name === name)

beforeEach(() => {
  vi.spyOn(console, 'log').mockImplementation(() => {})
  setUp()
})
afterEach(() => {
  delete window.__ORVALT_HOST__
  vi.restoreAllMocks()
  vi.useRealTimers()
})

describe('subscriptions', () => {
  it('subscribes the run events in order, each in place before the next and all before the run', async () => {
    setUp({ lateListen: true })
    await start()
    const expected = RUN_EVENTS.flatMap((event) => [`listen ${event}`, `listening ${event}`])
    expect(fake.log.filter((line) => !line.startsWith('invoke') || line === 'invoke run_orvalt')).toEqual([
      ...expected,
      'invoke run_orvalt',
    ])
  })

  it('ends the previous subscriptions at each start, so no event is applied twice', async () => {
    await start()
    await start({ existingSessionId: ID })
    await start({ existingSessionId: ID })
    expect(fake.listenerCount()).toBe(14)
    for (const event of RUN_EVENTS) expect(fake.listenerCount(event)).toBe(1)
    const before = store.atoms.length
    emit('atoms:batch', [note(1)])
    expect(store.atoms.length).toBe(before + 1)
  })
})

describe('starting a run', () => {
  it('sends exactly the run keys, absent values as null', async () => {
    await store.startSession('p', '/bin/claude', PROJECT_ID)
    expect(callsOf('run_orvalt')[0].args).toEqual({
      prompt: 'p',
      binary: '/bin/claude',
      projectId: PROJECT_ID,
      configDir: null,
      workingDir: null,
      profileLabel: null,
      title: null,
      model: null,
      attachments: [],
      existingSessionId: null,
      stepByStep: false,
    })
    await start({ configDir: '/c', model: 'opus', existingSessionId: ID, attachments: ['a.md'], stepByStep: true })
    expect(callsOf('run_orvalt')[1].args).toEqual({
      prompt: 'look around',
      binary: '/bin/claude',
      projectId: PROJECT_ID,
      configDir: '/c',
      workingDir: '/w',
      profileLabel: 'claude',
      title: 'demo',
      model: 'opus',
      attachments: ['a.md'],
      existingSessionId: ID,
      stepByStep: true,
    })
  })

  it('adds a separator before a later prompt only, and never stores it', async () => {
    await start()
    expect(store.atoms.map((a) => a.content)).toEqual(['look around'])
    emit('atoms:batch', [note(1)])
    await start({ prompt: 'and now?', existingSessionId: ID })
    await settle()
    expect(store.atoms.map((a) => a.content)).toEqual(['look around', 'note 1', '\u0000separator', 'and now?'])
    expect([...db.saved.values()].map((a) => a.content)).toEqual(['look around', 'and now?'])
  })

  it('patches the prompt atom to the answered id, stores it and lists the new session first, once', async () => {
    store.savedSessions = [makeSession({ id: ID, title: 'stale' }), makeSession({ id: 'other' })]
    await start({ attachments: ['spec.pdf'] })
    await settle()
    expect(store.sessionId).toBe(ID)
    expect(store.atoms[0]).toMatchObject({ content: 'look around', sessionId: ID, atomType: 'UserReply' })
    expect(db.saved.get(store.atoms[0].id)).toEqual(store.atoms[0])
    expect(store.savedSessions.map((s) => s.id)).toEqual([ID, 'other'])
    expect(store.savedSessions[0]).toMatchObject({
      projectId: PROJECT_ID,
      title: null,
      command: 'look around',
      workingDir: '/w',
      atomCount: 0,
      totalCostUsd: null,
      attachments: ['spec.pdf'],
    })
    expect(Object.keys(store.savedSessions[0])).toHaveLength(13)
    // A later prompt of the same session adds no entry.
    await start({ existingSessionId: ID })
    expect(store.savedSessions.map((s) => s.id)).toEqual([ID, 'other'])
  })

  it.each([
    ['a new session with title and model', { title: 'T', model: 'opus' }, { title: 'T', model: 'opus' }],
    ['a new session without either', { title: null, model: null }, { title: '', model: 'sonnet' }],
    [
      'a continuation without a model',
      { existingSessionId: ID, title: 'ignored', model: '' },
      { title: 'before', model: 'fable' },
    ],
    [
      'a continuation with a model',
      { existingSessionId: ID, title: null, model: 'opus' },
      { title: 'before', model: 'opus' },
    ],
  ])('sets title and model for %s', async (_, overrides, expected) => {
    store.sessionTitle = 'before'
    store.sessionModel = 'fable'
    await start(overrides)
    expect({ title: store.sessionTitle, model: store.sessionModel }).toEqual(expected)
  })

  it('clears the cards, steps and usage of the previous run, also for a continuation', async () => {
    await start()
    replay(
      fake,
      PLAN_RUN.map((e) => ({ ...e, sessionId: ID })),
    )
    emit('orvalt:step_complete', { result: 'r', step: 1 })
    await start({ existingSessionId: ID })
    expect([
      store.orvaltAnalysis,
      store.orvaltPlan,
      store.orvaltPhase,
      store.sessionUsage,
      store.stepTokenStart,
    ]).toEqual([null, null, null, null, null])
    expect(store.completedSteps).toEqual([])
  })

  it('fails with the error text, ends the run and leaves the prompt unstored and the session as it was', async () => {
    await start()
    emit('session:complete', ID)
    fake.handle('run_orvalt', () => {
      throw 'session_id non valido: invalid length'
    })
    await expect(start({ prompt: 'again', existingSessionId: 'not-a-uuid' })).rejects.toBe(
      'session_id non valido: invalid length',
    )
    await settle()
    expect(store.lastError).toBe('session_id non valido: invalid length')
    expect(store.running).toBe(false)
    expect(store.sessionId).toBe(ID)
    expect(store.atoms.at(-1)).toMatchObject({ content: 'again', sessionId: '' })
    expect([...db.saved.values()].map((a) => a.content)).toEqual(['look around'])
    expect(fake.listenerCount()).toBe(14)
  })
})

describe('run events', () => {
  beforeEach(() => start())

  it.each([
    ['orvalt:analysis', { text: 'A' }, 'orvaltAnalysis', 'ANALYSIS\nA'],
    ['orvalt:questions', { items: ['Which?', 'Why?'] }, 'orvaltQuestions', 'QUESTIONS\n1. Which?\n2. Why?'],
    ['orvalt:plan', { steps: ['1. a', '2. b'] }, 'orvaltPlan', 'PLAN\n1. a\n2. b'],
    ['orvalt:report', { text: 'R' }, 'orvaltReport', 'REPORT\nR'],
    ['orvalt:tests', { items: ['t1', 't2'] }, 'orvaltTests', 'TESTS\nt1\nt2'],
    ['orvalt:closing', { text: 'C' }, 'orvaltClosing', 'CLOSING\nC'],
    ['orvalt:raw_note', { text: 'plain' }, 'orvaltRawNote', 'RAW_NOTE\nplain'],
    ['orvalt:step_complete', { result: 'done\nwell', step: 4 }, 'completedSteps', 'STEP 4\ndone\nwell'],
  ])('%s sets its value and adds its stored section', async (event, payload, name, content) => {
    emit(event, payload)
    await settle()
    expect(store[name]).toEqual(name === 'completedSteps' ? [payload] : payload)
    const added = store.atoms.slice(1)
    expect(added).toHaveLength(1)
    expect(added[0]).toMatchObject({
      atomType: 'OrvaltEvent',
      content,
      sessionId: ID,
      collapsed: false,
      source: 'Stdout',
    })
    expect(db.saved.get(added[0].id)).toEqual(added[0])
  })

  it.each(MARKER_KINDS.map((entry) => [entry.kind, entry]))(
    'the %s card rebuilt from its stored section is the one the run showed',
    async (kind, entry) => {
      const payload = markerSample(kind)
      emit(entry.event, payload)
      await settle()
      expect(store[entry.field]).toEqual(payload)
      expect(rebuildCards(store.atoms)[entry.field]).toEqual(payload)
    },
  )

  it('sets the phase without an atom', () => {
    emit('orvalt:phase', 'awaiting_answers')
    expect(store.orvaltPhase).toBe('awaiting_answers')
    expect(store.atoms).toHaveLength(1)
  })

  // The decision the agent waits for outlives the end of its run.
  it.each([
    ['session:complete', ID],
    ['session:error', { code: 'ERR_SPAWN_FAILED', message: 'Could not start the Claude binary.' }],
  ])('keeps the phase when %s ends the run', (event, payload) => {
    emit('orvalt:phase', 'awaiting_confirmation')
    emit(event, payload)
    expect([store.running, store.orvaltPhase]).toEqual([false, 'awaiting_confirmation'])
  })

  it('keeps the last usage and copies it when a step completes', () => {
    emit('orvalt:step_complete', { result: 'one', step: 1 })
    expect(store.stepTokenStart).toBeNull()
    emit('session:usage', usage({ input: 5, model: 'claude-sonnet-4-5' }))
    emit('session:usage', usage({ input: 7, cost: 0.1 }))
    expect(store.sessionUsage).toEqual(usage({ input: 7, cost: 0.1 }))
    emit('orvalt:step_complete', { result: 'two', step: 2 })
    expect(store.stepTokenStart).toEqual(store.sessionUsage)
    expect(store.stepTokenStart).not.toBe(store.sessionUsage)
    emit('session:usage', usage({ input: 9 }))
    expect(store.stepTokenStart).toEqual(usage({ input: 7, cost: 0.1 }))
    expect(store.sessionUsage.inputTokens).toBe(9)
  })

  it('counts arrivals while the stream does not follow, never the page’s own atoms', () => {
    store.setScrollLocked(false)
    emit('atoms:batch', [note(1), note(2), note(3)])
    emit('orvalt:analysis', { text: 'A' })
    emit('atoms:batch', [note(4), note(5), note(6), note(7)])
    expect(store.newCount).toBe(7)
    store.setScrollLocked(true)
    emit('atoms:batch', [note(8)])
    expect(store.newCount).toBe(0)
    expect(store.atoms).toHaveLength(10)
  })

  it('writes developer lines to the console, whichever session sent them', () => {
    const log = vi.mocked(console.log)
    log.mockClear()
    emit('session:debug', '[line] {}', 'another-session')
    emit('session:debug', '[veltis:retry] sent 1 pending session(s), gave up on 0', undefined)
    expect(log.mock.calls).toEqual([
      ['[orvalt debug]', '[line] {}'],
      ['[orvalt debug]', '[veltis:retry] sent 1 pending session(s), gave up on 0'],
    ])
  })

  it('redraws the card it flips for a component that reads the list', async () => {
    emit('atoms:batch', [note(1)])
    const Card = defineComponent({
      props: { atom: Object },
      setup: (props) => () => h('li', props.atom.collapsed ? 'closed' : 'open'),
    })
    const List = defineComponent({
      setup: () => () =>
        h(
          'ul',
          store.atoms.map((atom) => h(Card, { atom, key: atom.id })),
        ),
    })
    const wrapper = mount(List)
    expect(wrapper.findAll('li').map((li) => li.text())).toEqual(['open', 'closed'])
    store.toggleCollapse(note(1).id)
    await nextTick()
    expect(wrapper.findAll('li').map((li) => li.text())).toEqual(['open', 'open'])
    store.toggleCollapse('no-such-atom')
    expect(store.atoms[1].collapsed).toBe(false)
    expect(callsOf('save_local_atom').some((c) => c.args.atom.id === note(1).id)).toBe(false)
  })
})

describe('a recorded run', () => {
  it('shows the plan, its steps and the usage of the run and its continuation', async () => {
    setUp(undefined, { newSessionId: PLAN_SESSION_ID })
    await start({ prompt: PLAN_PROMPT })
    replay(fake, PLAN_RUN)
    expect(store.running).toBe(false)
    expect(store.orvaltPhase).toBe('awaiting_confirmation')
    await store.sendControl('CONTINUE', '/bin/claude')
    expect(store.orvaltPlan.steps).toHaveLength(3)
    replay(fake, PLAN_STEPS_RUN)
    await settle()
    expect(store.completedSteps.map((s) => s.step)).toEqual([1, 2, 3])
    expect(store.orvaltPlan.steps).toEqual(['1. Write the store', '2. Write its tests', '3. Check the real window'])
    expect(store.orvaltPhase).toBe('awaiting_close')
    expect(store.sessionUsage).toMatchObject({ model: '', totalCostUsd: 0.0388 })
    expect(store.atoms.filter((a) => a.atomType === 'OrvaltEvent').map((a) => a.content.split('\n')[0])).toEqual([
      'ANALYSIS',
      'PLAN',
      'STEP 1',
      'STEP 2',
      'STEP 3',
      'REPORT',
      'TESTS',
      'CLOSING',
    ])
    // The section atom stands before the batch that closed its section.
    const contents = store.atoms.map((a) => a.content)
    expect(
      contents.indexOf('STEP 1\nStore written\nweb/src/stores/session.js holds the state and the actions.'),
    ).toBeLessThan(contents.indexOf('STEP_COMPLETE: 2 Tests written'))
    const saved = [...db.saved.values()]
    expect(saved.map((a) => a.content.split('\n')[0])).toEqual([
      PLAN_PROMPT,
      'ANALYSIS',
      'PLAN',
      '→ Continue',
      'STEP 1',
      'STEP 2',
      'STEP 3',
      'REPORT',
      'TESTS',
      'CLOSING',
    ])
  })
})

describe('control messages', () => {
  beforeEach(async () => {
    await start()
    emit('orvalt:plan', { steps: ['1. a'] })
    emit('orvalt:phase', 'awaiting_confirmation')
    emit('session:complete', ID)
  })

  const withModel = (message) => ({
    sessionId: ID,
    message,
    binary: '/bin/claude',
    configDir: '/c',
    workingDir: null,
    model: 'sonnet',
  })
  const withoutModel = (message) => ({
    sessionId: ID,
    message,
    binary: '/bin/claude',
    configDir: '/c',
    workingDir: null,
  })
  it.each([
    ['sendControl', 'APPROVED', '✓ Plan approved', withModel('APPROVED'), null],
    ['sendControl', 'CONTINUE', '→ Continue', withModel('CONTINUE'), null],
    ['sendControl', 'FINALIZE', '→ Finalize', withModel('FINALIZE'), null],
    ['sendControl', 'ABORT', '✗ Abort', withModel('ABORT'), null],
    ['sendControl', 'SKIP_QUESTIONS', '→ Skip questions', withModel('SKIP_QUESTIONS'), null],
    ['sendControl', 'HELLO', '→ HELLO', withModel('HELLO'), null],
    ['sendAnswers', { Q1: 'a b', Q2: 'c' }, 'Q1: a b\nQ2: c', withoutModel('ANSWERS: Q1=a b Q2=c'), null],
    ['sendModifyPlan', 'split step 1', undefined, withoutModel('MODIFY_PLAN: split step 1'), 'awaiting_confirmation'],
  ])('%s(%j) shows %j and sends its message', async (action, argument, label, args, phase) => {
    await store[action](argument, '/bin/claude', '/c', '')
    await settle()
    expect(callsOf('send_control').map((c) => c.args)).toEqual([args])
    const added = store.atoms.slice(2).map((a) => a.content)
    expect(added).toEqual(label === undefined ? [] : [label])
    if (label !== undefined) expect([...db.saved.values()].map((a) => a.content)).toContain(label)
    expect(store.orvaltPhase).toBe(phase)
    expect(store.running).toBe(true)
    // The plan card stays while its steps run.
    expect(store.orvaltPlan).toEqual({ steps: ['1. a'] })
  })

  it('ends the run with the error text when the message cannot be sent', async () => {
    fake.handle('send_control', () => Promise.reject(new Error('session_id non valido: bad')))
    await expect(store.sendControl('CONTINUE', '/bin/claude')).resolves.toBeUndefined()
    expect(store.lastError).toBe('session_id non valido: bad')
    expect(store.running).toBe(false)
  })
})

// The native side starts a session's runs one after the other: an answer
// sent while the agent that asked is still flushing waits for it. Each run
// ends with its own completion, and the session is idle after the last.
describe('runs that follow each other in one session', () => {
  beforeEach(async () => {
    await start()
    emit('orvalt:phase', 'awaiting_answers')
  })
  const answer = () => store.sendAnswers({ Q1: 'yes' }, '/bin/claude', '/c', '')

  it('stays running from the answer to the end of the last run', async () => {
    await answer()
    emit('session:complete', ID) // the agent that asked
    expect(store.running).toBe(true)
    emit('session:complete', ID) // the agent that got the answer
    expect(store.running).toBe(false)
  })

  it('stays running through an error of the agent until its run completes; a start that never ran ends it', async () => {
    emit('session:error', { code: 'ERR_CLAUDE_RUNTIME', message: 'The agent exited with status 1.' })
    expect([store.running, store.lastError]).toEqual([true, 'The agent exited with status 1.'])
    emit('session:complete', ID)
    expect(store.running).toBe(false)

    await store.sendControl('CONTINUE', '/nowhere/claude')
    emit('session:error', {
      code: 'ERR_BINARY_INVALID',
      message: 'Binary path is invalid. Check the profile settings.',
    })
    expect(store.running).toBe(false)
  })

  it.each([['before'], ['after']])(
    'stops both runs at once; their ends arriving %s the next start leave that start running',
    async (when) => {
      await answer()
      await store.stopSession()
      expect(store.running).toBe(false)
      const ends = () => {
        emit('session:complete', ID)
        emit('session:complete', ID)
      }
      if (when === 'before') ends()
      await start({ existingSessionId: ID })
      if (when === 'after') ends()
      expect(store.running).toBe(true)
      emit('session:complete', ID)
      expect(store.running).toBe(false)
    },
  )

  it('does not wait for the ends of runs stopped under the session it replaced', async () => {
    await store.stopSession()
    const OTHER = '22222222-2222-4222-8222-222222222222'
    fake.handle('run_orvalt', () => OTHER)
    await start()
    emit('session:complete', ID) // the stopped run's end, after the new start's answer
    expect(store.running).toBe(true)
    emit('session:complete', OTHER, OTHER)
    expect(store.running).toBe(false)
  })

  it('forgets the runs of a session it leaves', async () => {
    await answer()
    await store.newSession()
    await start()
    emit('session:complete', ID)
    expect(store.running).toBe(false)
  })
})

describe('stopping and the blank session', () => {
  beforeEach(() => start())

  it('hides the one error a stop causes; its completion clears the stop, so the next run’s error shows', async () => {
    await store.stopSession()
    expect(callsOf('kill_session').map((c) => c.args)).toEqual([{ sessionId: ID }])
    expect(store.running).toBe(false)
    emit('session:error', { code: 'ERR_CLAUDE_RUNTIME', message: 'terminated' })
    expect(store.lastError).toBeNull()
    emit('session:error', { code: 'ERR_CLAUDE_RUNTIME', message: 'second' })
    expect(store.lastError).toBe('second')

    await start({ existingSessionId: ID })
    await store.stopSession()
    emit('session:complete', ID)
    await start({ existingSessionId: ID })
    emit('session:error', { code: 'ERR_CLAUDE_RUNTIME', message: 'next run' })
    expect(store.lastError).toBe('next run')
  })

  it('does nothing while idle, and a failed kill hides no error', async () => {
    const errors = vi.spyOn(console, 'error').mockImplementation(() => {})
    emit('session:complete', ID)
    await store.stopSession()
    expect(callsOf('kill_session')).toEqual([])

    await start({ existingSessionId: ID })
    emit('orvalt:phase', 'awaiting_answers')
    fake.handle('kill_session', () => Promise.reject('no such process'))
    await store.stopSession()
    expect(errors).toHaveBeenCalledWith('kill_session:', 'no such process')
    expect([store.running, store.orvaltPhase]).toEqual([false, null])
    emit('session:error', { code: 'ERR_CLAUDE_RUNTIME', message: 'shown' })
    expect(store.lastError).toBe('shown')
  })

  it('makes a blank session that keeps the preferences, the list and the subscriptions', async () => {
    emit('atoms:batch', [note(1)])
    emit('orvalt:plan', { steps: ['x'] })
    emit('session:usage', usage({ input: 1 }))
    store.setScrollLocked(false)
    store.sessionModel = 'opus'
    store.activeProjectId = PROJECT_ID
    store.sessionWorkingDir = '/w'
    store.sessionAttachments = ['a.md']
    store.lastError = 'old'
    const list = store.savedSessions
    await store.newSession()
    expect(callsOf('kill_session').map((c) => c.args)).toEqual([{ sessionId: ID }])
    expect({
      atoms: store.atoms,
      sessionId: store.sessionId,
      title: store.sessionTitle,
      running: store.running,
      lastError: store.lastError,
      plan: store.orvaltPlan,
      usage: store.sessionUsage,
      dir: store.sessionWorkingDir,
      attachments: store.sessionAttachments,
    }).toEqual({
      atoms: [],
      sessionId: null,
      title: '',
      running: false,
      lastError: null,
      plan: null,
      usage: null,
      dir: '',
      attachments: [],
    })
    expect([store.scrollLocked, store.sessionModel, store.activeProjectId, store.savedSessions]).toEqual([
      false,
      'opus',
      PROJECT_ID,
      list,
    ])
    expect(fake.listenerCount()).toBe(14)
  })
})

describe('the session list', () => {
  const listed = [makeSession({ id: 'older' })]
  beforeEach(() => {
    db.sessions = listed
  })

  it('keeps the running session first while the stored list does not name it yet', async () => {
    await start()
    await store.fetchSavedSessions(PROJECT_ID)
    expect(store.savedSessions.map((s) => s.id)).toEqual([ID, 'older'])
  })

  it('takes the answer as it is while no run is going', async () => {
    await start()
    emit('session:complete', ID)
    await store.fetchSavedSessions(PROJECT_ID)
    expect(store.savedSessions).toEqual(listed)
  })
})

describe('waiting until idle', () => {
  const pendingRun = () => {
    let fail
    fake.handle('run_orvalt', () => new Promise((_, reject) => (fail = reject)))
    const started = start().catch(() => {})
    return { started, fail: (text) => fail(text) }
  }
  // Each case starts a run (the prompt, or a control message after the
  // prompt's run ended), then waits, then ends the run one way.
  let sent
  const controlThatFails = () => {
    emit('session:complete', ID)
    fake.handle('send_control', () => Promise.reject('send failed'))
    sent = store.sendControl('CONTINUE', '/bin/claude')
  }
  it.each([
    ['the completion', null, async () => emit('session:complete', ID)],
    ['an error', null, async () => emit('session:error', { code: 'ERR_SPAWN_FAILED', message: 'x' })],
    ['a stop', null, () => store.stopSession()],
    ['a blank session', null, () => store.newSession()],
    ['a loaded session', null, () => store.loadSession('22222222-2222-4222-8222-222222222222')],
    ['a failed control message', controlThatFails, () => sent],
  ])('resolves true when the run ends by %s', async (_, begin, end) => {
    vi.useFakeTimers()
    await start()
    begin?.()
    expect(store.running).toBe(true)
    const idle = store.untilIdle(30000)
    let result = 'pending'
    idle.then((value) => (result = value))
    await Promise.resolve()
    expect(result).toBe('pending')
    await end()
    await expect(idle).resolves.toBe(true)
  })

  it('resolves true when the run cannot start', async () => {
    vi.useFakeTimers()
    const run = pendingRun()
    await vi.waitFor(() => expect(callsOf('run_orvalt')).toHaveLength(1))
    const idle = store.untilIdle(30000)
    run.fail('session_id non valido: x')
    await expect(idle).resolves.toBe(true)
  })

  it('resolves true at once while idle, and false when the time runs out', async () => {
    vi.useFakeTimers()
    await expect(store.untilIdle(10)).resolves.toBe(true)
    await start()
    const idle = store.untilIdle(30000)
    let result = 'pending'
    idle.then((value) => (result = value))
    await vi.advanceTimersByTimeAsync(29999)
    expect(result).toBe('pending')
    await vi.advanceTimersByTimeAsync(1)
    expect(result).toBe(false)
    emit('session:complete', ID)
    expect(result).toBe(false)
  })
})
