import { describe, expect, it, vi } from 'vitest'
import AppFooter from './components/shell/AppFooter.vue'
import ComposerModal from './components/composer/ComposerModal.vue'
import OrvaltPanel from './components/protocol/OrvaltPanel.vue'
import {
  byTestId,
  deferred,
  mountApp,
  profile,
  settingsWith,
  settle,
  textOf,
  unmountApp,
  useAppHarness,
} from './testing/appHarness.js'

useAppHarness()

async function advance(ms) {
  vi.advanceTimersByTime(ms)
  await settle()
}

const callsOf = (app, name) => app.fake.calls.filter((c) => c.name === name)

async function openIdleSession(options = {}) {
  const app = await mountApp({ settings: settingsWith({ profiles: [profile('claude')] }), ...options })
  app.session.sessionId = 'S1'
  await settle()
  return app
}

describe('timed marks', () => {
  it('shows "✓ saved" for 2000 ms once the save has answered, restarted by another save, never after a failure', async () => {
    let answer = deferred()
    const app = await openIdleSession({ before: (fake) => fake.handle('save_session', () => answer.promise) })
    byTestId('save-session').click()
    await settle()
    expect(byTestId('saved-mark')).toBeNull()
    answer.resolve('S1')
    await settle()
    expect(textOf('saved-mark')).toBe('✓ saved')

    await advance(1000)
    answer = deferred()
    byTestId('save-session').click()
    answer.resolve('S1')
    await settle()
    await advance(1999)
    expect(byTestId('saved-mark')).not.toBeNull()
    await advance(1)
    expect(byTestId('saved-mark')).toBeNull()

    answer = deferred()
    byTestId('save-session').click()
    answer.reject('database is locked')
    await settle()
    expect(byTestId('saved-mark')).toBeNull()
  })

  it('shows only the second of two exports, for 4000 ms after it', async () => {
    await openIdleSession()
    byTestId('export-json').click()
    await settle()
    expect(textOf('export-toast-path')).toBe('/home/dev/Downloads/orvalt-session-S1.json')
    await advance(1000)
    byTestId('export-md').click()
    await settle()
    expect(textOf('export-toast-path')).toBe('/home/dev/Downloads/orvalt-session-S1.md')
    expect(document.querySelectorAll('[data-testid="export-toast"]')).toHaveLength(1)
    await advance(3999)
    expect(byTestId('export-toast')).not.toBeNull()
    await advance(1)
    expect(byTestId('export-toast')).toBeNull()
  })

  it.each([
    [
      'a new error of the session',
      async (app) => (app.session.lastError = 'Could not start the Claude binary.'),
      'Could not start the Claude binary.',
    ],
    [
      'a hand-off that cannot be read',
      async () => {
        byTestId('handoff-use').click()
      },
      'Could not read handoff file: tirvex-handoff-1.md',
    ],
    [
      'attaching without a folder',
      async (app) => {
        byTestId('folder-clear').click()
        await settle()
        byTestId('files-group').click()
      },
      'No working directory set — select one to attach files',
    ],
  ])('shows %s in the error toast for 5000 ms, restarted by the next error', async (_, cause, text) => {
    const app = await mountApp({
      settings: settingsWith({ profiles: [profile('claude')], lastWorkingDir: '/repo' }),
      before: (fake) => {
        fake.handle('list_handoffs', () => ['tirvex-handoff-1.md'])
        fake.handle('read_handoff', () => {
          throw 'No such file or directory (os error 2)'
        })
      },
    })
    await cause(app)
    await settle()
    expect(textOf('error-toast-text')).toBe(text)
    await advance(3000)
    app.session.lastError = 'later'
    await settle()
    expect(textOf('error-toast-text')).toBe('later')
    await advance(4999)
    expect(byTestId('error-toast')).not.toBeNull()
    await advance(1)
    expect(byTestId('error-toast')).toBeNull()
  })
})

describe('the context-service check', () => {
  const enabled = (extra = {}) => settingsWith({ veltisEnabled: true, veltisUrl: 'https://ctx.local/', ...extra })

  it('checks at once and every 30000 ms, one period at a time, green while it answers', async () => {
    const app = await mountApp({
      settings: enabled(),
      before: (fake) => fake.handle('check_veltis_health', () => true),
    })
    expect(callsOf(app, 'check_veltis_health').map((c) => c.args)).toEqual([{ url: 'https://ctx.local/' }])
    await advance(30000)
    expect(callsOf(app, 'check_veltis_health')).toHaveLength(2)
    const toggle = byTestId('veltis-toggle')
    expect([toggle.className.includes('veltis-on'), toggle.title, toggle.disabled]).toEqual([
      true,
      'Veltis: ON — click to disable',
      false,
    ])

    // A new address starts over: checked now, then 30000 ms from here.
    await advance(10000)
    app.settings.settings.veltisUrl = 'https://other.local/'
    await settle()
    expect(callsOf(app, 'check_veltis_health').map((c) => c.args.url)).toEqual([
      'https://ctx.local/',
      'https://ctx.local/',
      'https://other.local/',
    ])
    await advance(29999)
    expect(callsOf(app, 'check_veltis_health')).toHaveLength(3)
    await advance(1)
    expect(callsOf(app, 'check_veltis_health')).toHaveLength(4)
  })

  it('makes no call without a current project, and says why it is disabled', async () => {
    const app = await mountApp({ settings: enabled(), projects: [] })
    await advance(60000)
    expect(callsOf(app, 'check_veltis_health')).toEqual([])
    const toggle = byTestId('veltis-toggle')
    expect([toggle.title, toggle.disabled, toggle.className.includes('veltis-')]).toEqual([
      'Veltis: select a project first',
      true,
      true,
    ])
    expect(toggle.className).toContain('veltis-off')
  })

  it('turns red only when the service answers false, and keeps that through a failed call', async () => {
    let answer = deferred()
    const app = await mountApp({
      settings: enabled(),
      before: (fake) => fake.handle('check_veltis_health', () => answer.promise),
    })
    // Unknown is not down.
    expect(byTestId('veltis-toggle').className).toContain('veltis-on')
    answer.resolve(false)
    await settle()
    expect([byTestId('veltis-toggle').className.includes('veltis-down'), byTestId('veltis-toggle').title]).toEqual([
      true,
      'Veltis: ON — server unreachable',
    ])
    answer = deferred()
    await advance(30000)
    answer.reject('connection refused')
    await settle()
    expect(byTestId('veltis-toggle').className).toContain('veltis-down')
    expect(callsOf(app, 'check_veltis_health')).toHaveLength(2)
  })

  it('flips the switch and saves it; with settings that did not load the flip stays in memory', async () => {
    const app = await mountApp()
    byTestId('veltis-toggle').click()
    await settle()
    expect(callsOf(app, 'save_settings_cmd').map((c) => c.args.settings.veltisEnabled)).toEqual([true])
    // Switched on, it is checked at once (this host's service is down).
    expect([byTestId('veltis-toggle').title, callsOf(app, 'check_veltis_health')]).toEqual([
      'Veltis: ON — server unreachable',
      [expect.anything()],
    ])

    unmountApp()
    vi.spyOn(console, 'error').mockImplementation(() => {})
    const broken = await mountApp({
      before: (fake) => fake.handle('get_settings', () => Promise.reject('parsing settings.json')),
    })
    byTestId('veltis-toggle').click()
    await settle()
    expect(callsOf(broken, 'save_settings_cmd')).toEqual([])
    expect(broken.settings.settings.veltisEnabled).toBe(true)
  })
})

describe('the window title and the end-of-run notification', () => {
  it.each([
    ['demo', true, '▶ demo — Orvalt Maresque'],
    ['demo', false, 'demo — Orvalt Maresque'],
    ['', true, 'Orvalt Maresque'],
    ['', false, 'Orvalt Maresque'],
  ])('titles the window for %j (running %s)', async (title, running, expected) => {
    const app = await mountApp()
    app.session.sessionTitle = title
    app.session.running = running
    await settle()
    expect(app.fake.title()).toBe(expected)
  })

  it.each([
    [
      'granted',
      { permission: 'granted' },
      'demo',
      null,
      [{ title: 'Orvalt Maresque — demo', body: 'Session finished.' }],
      0,
    ],
    [
      'requested and granted',
      { permission: 'default', answer: 'granted' },
      '',
      'boom',
      [{ title: 'Session complete', body: 'Error: boom' }],
      1,
    ],
    ['denied', { permission: 'denied', answer: 'denied' }, 'demo', null, [], 1],
  ])('notifies at the end of a run when permission is %s', async (_, permission, title, error, shown, requests) => {
    const app = await mountApp({ settings: settingsWith({ notificationsEnabled: true }) })
    const record = app.fake.mockNotifications(permission)
    app.session.sessionTitle = title
    app.session.running = true
    await settle()
    app.session.lastError = error
    app.session.running = false
    await settle()
    expect(record.shown).toEqual(shown)
    expect(record.requests).toBe(requests)
    record.restore()
  })

  it('asks again at the next end after a refusal, and never notifies when switched off', async () => {
    const app = await mountApp({ settings: settingsWith({ notificationsEnabled: true }) })
    const record = app.fake.mockNotifications({ permission: 'default', answer: 'denied' })
    for (let i = 0; i < 2; i++) {
      app.session.running = true
      await settle()
      app.session.running = false
      await settle()
    }
    expect([record.requests, record.shown]).toEqual([2, []])

    app.settings.settings.notificationsEnabled = false
    Object.assign(record, { requests: 0 })
    window.Notification.permission = 'granted'
    app.session.running = true
    await settle()
    app.session.running = false
    await settle()
    expect([record.requests, record.shown]).toEqual([0, []])
    record.restore()
  })
})

describe('the rest of the shell', () => {
  const withFolder = (extra = {}) => settingsWith({ profiles: [profile('claude')], lastWorkingDir: '/repo', ...extra })

  it('reloads the settings when the settings dialog closes', async () => {
    const app = await mountApp()
    byTestId('open-settings').click()
    await settle()
    byTestId('settings-close').click()
    await settle()
    expect(byTestId('settings-dialog')).toBeNull()
    expect(callsOf(app, 'get_settings')).toHaveLength(2)
  })

  it.each([
    ['not yet attached', [], ['tirvex-handoff-1.md']],
    ['already attached', ['tirvex-handoff-1.md'], ['tirvex-handoff-1.md']],
  ])('uses a hand-off %s as the prompt', async (_, before, after) => {
    const app = await mountApp({
      settings: withFolder(),
      before: (fake) => {
        fake.handle('list_handoffs', () => ['tirvex-handoff-1.md', 'tirvex-handoff-2.md'])
        fake.handle('read_handoff', ({ filename }) => `text of ${filename}`)
      },
    })
    app.session.sessionAttachments = before
    app.wrapper.findComponent(ComposerModal).vm.$emit('update:prompt', 'old text')
    await settle()
    expect(textOf('handoff-banner')).toContain('⇢ Tirvex handoff: tirvex-handoff-1.md')
    byTestId('handoff-use').click()
    await settle()
    const composer = app.wrapper.findComponent(ComposerModal)
    expect([composer.props('prompt'), composer.props('open'), app.session.sessionAttachments]).toEqual([
      'text of tirvex-handoff-1.md',
      true,
      after,
    ])
    expect([...document.querySelectorAll('[data-testid="handoff-banner"] b')].map((b) => b.textContent)).toEqual([
      'tirvex-handoff-2.md',
    ])
  })

  it.each([
    ['with a folder', withFolder(), 'Drop to attach', ['x.txt']],
    ['without a folder', settingsWith(), 'Set a working directory before attaching files', []],
  ])('shows the drag overlay %s and hides it after the drop', async (_, settings, text, attached) => {
    const app = await mountApp({
      settings,
      before: (fake) => fake.handle('copy_to_orvaltdocs', ({ src }) => src.split('/').pop()),
    })
    app.fake.dragEnter()
    await settle()
    expect(textOf('drop-overlay-text')).toBe(text)
    app.fake.drop(['/in/x.txt'])
    await settle()
    expect(byTestId('drop-overlay')).toBeNull()
    expect(app.session.sessionAttachments).toEqual(attached)
  })

  it('clears the error with the banner "×"', async () => {
    const app = await mountApp()
    app.session.lastError = 'Could not start the Claude binary.'
    await settle()
    expect(textOf('error-banner-text')).toBe('⚠ Could not start the Claude binary.')
    byTestId('error-banner-close').click()
    await settle()
    expect([app.session.lastError, byTestId('error-banner')]).toEqual([null, null])
  })

  it('opens the composer when the protocol panel asks to continue, even during a run', async () => {
    const app = await mountApp()
    app.session.running = true
    await settle()
    app.wrapper.findComponent(OrvaltPanel).vm.$emit('continueSession')
    await settle()
    expect(app.wrapper.findComponent(ComposerModal).props('open')).toBe(true)
  })

  it('lists the hand-offs again when the folder changes, and shows none when the listing fails', async () => {
    const app = await mountApp({
      settings: withFolder(),
      before: (fake) =>
        fake.handle('list_handoffs', ({ workingDir }) => {
          if (workingDir === '/broken') throw 'Permission denied (os error 13)'
          return ['tirvex-handoff-1.md']
        }),
    })
    expect(byTestId('handoff-banner')).not.toBeNull()
    app.fake.handle('pick_directory', () => '/broken')
    byTestId('folder-group').click()
    await settle()
    expect(callsOf(app, 'list_handoffs').map((c) => c.args.workingDir)).toEqual(['/repo', '/broken'])
    expect(byTestId('handoff-banner')).toBeNull()
  })

  it('opens links through the desktop, ignores an empty address and logs a failure', async () => {
    const app = await mountApp()
    byTestId('footer-terms').click()
    await settle()
    const footer = app.wrapper.findComponent(AppFooter)
    footer.vm.$emit('open', '')
    app.fake.handle('open_url', () => {
      throw 'URI scheme non consentito: ftp://x'
    })
    footer.vm.$emit('open', 'ftp://x')
    await settle()
    expect(callsOf(app, 'open_url').map((c) => c.args.url)).toEqual([
      byTestId('footer-terms').getAttribute('href'),
      'ftp://x',
    ])
    expect(byTestId('footer-terms').getAttribute('href')).toMatch(/^https:\/\//)
    expect(console.error).toHaveBeenCalledWith(expect.any(String), 'URI scheme non consentito: ftp://x')
  })
})

it('keeps the project-less screen until a project exists', async () => {
  await mountApp({ projects: [] })
  expect(textOf('no-projects')).toContain('No projects yet')
  expect(byTestId('atom-stream')).toBeNull()
  byTestId('no-projects-new').click()
  await settle()
  expect(document.body.textContent).toContain('New project')
})
