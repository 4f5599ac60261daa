import { describe, expect, it, vi } from 'vitest'
import ComposerModal from './components/composer/ComposerModal.vue'
import {
  byTestId,
  mountApp,
  PROJECT,
  pressKey,
  profile,
  settingsWith,
  settle,
  textOf,
  useAppHarness,
} from './testing/appHarness.js'

useAppHarness()

const ONE = [profile('claude')]

function composerOf(app) {
  return app.wrapper.findComponent(ComposerModal)
}

describe('the prompt row', () => {
  it.each([
    ['no profile', { profiles: [] }, ['configure a profile in Settings…', true, 'run', true, false]],
    [
      'settings that could not be read',
      { profiles: [], unreadable: true },
      ['settings could not be read — see Settings…', true, 'run', true, false],
    ],
    ['idle', {}, ['prompt…', false, 'run', false, false]],
    ['a run going', { running: true }, ['prompt…', true, 'running…', true, true]],
    [
      'a run waiting for answers',
      { running: true, phase: 'awaiting_answers' },
      ['write your answer…', false, 'awaiting input…', false, false],
    ],
    [
      'answers asked after the run',
      { phase: 'awaiting_answers' },
      ['write your answer…', false, 'awaiting input…', false, false],
    ],
    ['a prompt written', { prompt: 'fix the\nbuild' }, ['fix the\nbuild', false, 'run', false, false]],
  ])('with %s', async (_, { profiles = ONE, running = false, phase = null, prompt, unreadable = false }, expected) => {
    const app = await mountApp({ settings: settingsWith({ profiles }) })
    if (unreadable) app.settings.loadError = 'settings.json: notificationsEnabled: expected a boolean'
    app.session.running = running
    app.session.orvaltPhase = phase
    if (prompt) composerOf(app).vm.$emit('update:prompt', prompt)
    await settle()
    expect([
      byTestId('prompt-trigger').textContent,
      byTestId('prompt-trigger').disabled,
      textOf('run-button'),
      byTestId('run-button').disabled,
      byTestId('stop-button') !== null,
    ]).toEqual(expected)
  })

  it('stops the run with "stop"', async () => {
    const app = await mountApp({ settings: settingsWith({ profiles: ONE }) })
    app.session.sessionId = 'S1'
    app.session.running = true
    await settle()
    expect(byTestId('stop-button').title).toBe('Stop session')
    byTestId('stop-button').click()
    await settle()
    expect(app.fake.calls.filter((c) => c.name === 'kill_session').map((c) => c.args)).toEqual([{ sessionId: 'S1' }])
  })
})

describe('the keys', () => {
  it.each([
    ['Ctrl+K while idle', {}, { key: 'k', ctrlKey: true }, [true, false, true]],
    ['Ctrl+K without a profile', { profiles: [] }, { key: 'k', ctrlKey: true }, [true, false, true]],
    ['Ctrl+K during a run', { running: true }, { key: 'k', ctrlKey: true }, [false, false, true]],
    [
      'Ctrl+K while the run waits for answers',
      { running: true, phase: 'awaiting_answers' },
      { key: 'k', ctrlKey: true },
      [true, false, true],
    ],
    ['Ctrl+S', {}, { key: 's', ctrlKey: true }, [false, true, true]],
    ['Ctrl with an upper-case K', {}, { key: 'K', ctrlKey: true, shiftKey: true }, [false, false, false]],
    ['Ctrl with an upper-case S', {}, { key: 'S', ctrlKey: true, shiftKey: true }, [false, false, false]],
    ['Meta+K', {}, { key: 'k', metaKey: true }, [false, false, false]],
    ['a plain k', {}, { key: 'k' }, [false, false, false]],
  ])('%s', async (_, { profiles = ONE, running = false, phase = null }, keys, expected) => {
    const app = await mountApp({ settings: settingsWith({ profiles }) })
    app.session.running = running
    app.session.orvaltPhase = phase
    await settle()
    // Answers open the composer by themselves; start from a closed one.
    composerOf(app).vm.$emit('close')
    await settle()
    const event = pressKey(keys)
    await settle()
    expect([composerOf(app).props('open'), byTestId('settings-dialog') !== null, event.defaultPrevented]).toEqual(
      expected,
    )
  })
})

// Sets up an open, idle session with a prompt written in the composer.
async function ready({ profiles = ONE, attachments = [], prompt = 'fix it', before } = {}) {
  const app = await mountApp({ settings: settingsWith({ profiles, lastWorkingDir: '/repo' }), before })
  app.session.sessionAttachments = attachments
  byTestId('prompt-trigger').click()
  await settle()
  composerOf(app).vm.$emit('update:prompt', prompt)
  composerOf(app).vm.$emit('update:selectedModel', 'opus')
  composerOf(app).vm.$emit('update:autoConfirm', true)
  await settle()
  return app
}

async function submit(app, model = 'opus', choice = true) {
  composerOf(app).vm.$emit('submit', model, choice)
  await settle()
}

const runs = (app) => app.fake.calls.filter((c) => c.name === 'run_orvalt').map((c) => c.args)

describe('submitting', () => {
  it('sends the trimmed text as the single answer, also while the run goes, keeping the model and the choice', async () => {
    const app = await ready({ prompt: '  yes; "go" $(now)\nplease  ' })
    app.session.sessionId = 'S1'
    app.session.running = true
    app.session.orvaltPhase = 'awaiting_answers'
    await settle()
    await submit(app)
    expect(app.fake.calls.filter((c) => c.name === 'send_control').map((c) => c.args.message)).toEqual([
      'ANSWERS: Q1=yes; "go" $(now)\nplease',
    ])
    expect(runs(app)).toEqual([])
    const composer = composerOf(app)
    expect([
      composer.props('prompt'),
      composer.props('open'),
      composer.props('selectedModel'),
      composer.props('autoConfirm'),
    ]).toEqual(['', false, 'opus', true])
  })

  it('without a current project says so and keeps the prompt, the composer and the attachments', async () => {
    const app = await ready({ attachments: ['a.txt'] })
    app.projects.setCurrentProject(null)
    await submit(app)
    expect(app.session.lastError).toBe('No project selected. Create a project first.')
    expect(runs(app)).toEqual([])
    const composer = composerOf(app)
    expect([composer.props('prompt'), composer.props('open'), app.session.sessionAttachments]).toEqual([
      'fix it',
      true,
      ['a.txt'],
    ])
  })

  it('names the attachments after the text and empties the list', async () => {
    const app = await ready({ attachments: ['a.txt', 'b.md'] })
    await submit(app)
    expect(runs(app).map((args) => [args.prompt, args.attachments])).toEqual([
      ['fix it\n\nAttached files in .orvaltdocs/:\n- a.txt\n- b.md', ['a.txt', 'b.md']],
    ])
    expect(app.session.sessionAttachments).toEqual([])
  })

  it.each([
    [
      'a new session',
      { label: 'claude', configDir: null },
      {},
      ['fix it', '/opt/claude/claude', 'proj-1', undefined, '/repo', 'claude', undefined, 'opus', undefined, [], false],
    ],
    [
      'the open session, with an empty config folder and no label',
      { label: '', configDir: '' },
      { sessionId: 'S1', sessionTitle: 'Title' },
      ['fix it', '/opt/claude/claude', 'proj-1', '', '/repo', undefined, 'Title', 'opus', 'S1', [], false],
    ],
  ])('starts %s with the eleven arguments in order', async (_, profileFields, state, expected) => {
    const app = await ready({ profiles: [profile('claude', profileFields)] })
    Object.assign(app.session, state)
    const start = vi.spyOn(app.session, 'startSession')
    await submit(app)
    expect(start.mock.calls).toEqual([expected])
  })

  it('after a blank session starts a new one instead of continuing', async () => {
    const app = await ready()
    app.session.sessionId = 'S1'
    await app.session.newSession()
    const start = vi.spyOn(app.session, 'startSession')
    await submit(app)
    expect(start.mock.calls[0][8]).toBeUndefined()
  })

  it('on success empties the prompt, closes the composer, and resets the model and the choice (off)', async () => {
    const app = await ready()
    await submit(app, 'opus', true)
    expect(runs(app).map((args) => [args.model, args.stepByStep])).toEqual([['opus', false]])
    const composer = composerOf(app)
    expect([
      composer.props('prompt'),
      composer.props('open'),
      composer.props('selectedModel'),
      composer.props('autoConfirm'),
    ]).toEqual(['', false, 'sonnet', false])
  })

  it('on failure shows the error and gives the attachments back', async () => {
    const app = await ready({
      attachments: ['a.txt'],
      before: (fake) =>
        fake.handle('run_orvalt', () => {
          throw 'Binary path is invalid. Check the profile settings.'
        }),
    })
    await submit(app)
    expect(app.session.lastError).toBe('Binary path is invalid. Check the profile settings.')
    expect(app.session.sessionAttachments).toEqual(['a.txt'])
    expect([composerOf(app).props('prompt'), composerOf(app).props('open')]).toEqual(['fix it', true])
  })

  it('from the run button runs a written prompt and opens the composer for an empty one', async () => {
    const app = await mountApp({ settings: settingsWith({ profiles: ONE }) })
    byTestId('run-button').click()
    await settle()
    expect(composerOf(app).props('open')).toBe(true)
    composerOf(app).vm.$emit('update:prompt', 'go')
    composerOf(app).vm.$emit('close')
    await settle()
    byTestId('run-button').click()
    await settle()
    expect(runs(app).map((args) => [args.prompt, args.model, args.stepByStep])).toEqual([['go', 'sonnet', false]])
  })
})

describe('a blank session with attachments', () => {
  it.each([
    [['a.txt'], '1 attached file will be removed. Continue? '],
    [['a.txt', 'b.md', 'c.png'], '3 attached files will be removed. Continue? '],
  ])('asks first about %j', async (names, question) => {
    const app = await mountApp({ projects: [PROJECT] })
    app.session.sessionId = 'S1'
    app.session.sessionAttachments = names
    await settle()
    byTestId('new-session').click()
    await settle()
    expect(byTestId('new-session-question').textContent).toBe(question)
    expect(byTestId('new-session-confirm').parentElement).toBe(document.body)

    byTestId('new-session-cancel').click()
    await settle()
    expect([byTestId('new-session-confirm'), app.session.sessionId, app.session.sessionAttachments]).toEqual([
      null,
      'S1',
      names,
    ])

    byTestId('new-session').click()
    await settle()
    byTestId('new-session-continue').click()
    await settle()
    expect([byTestId('new-session-confirm'), app.session.sessionId, app.session.sessionAttachments]).toEqual([
      null,
      null,
      [],
    ])
  })

  it('without attachments goes straight to a blank session', async () => {
    const app = await mountApp()
    app.session.sessionId = 'S1'
    await settle()
    byTestId('new-session').click()
    await settle()
    expect([byTestId('new-session-confirm'), app.session.sessionId]).toEqual([null, null])
  })
})
