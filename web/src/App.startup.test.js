import { describe, expect, it, vi } from 'vitest'
import { byTestId, mountApp, PROJECT, profile, settingsWith, settle, useAppHarness } from './testing/appHarness.js'

const LEGACY_KEY = 'orvalt:workingDir'

useAppHarness()

const folderShown = () => byTestId('folder-path')?.textContent.trim() ?? ''
const savedFolders = (fake) =>
  fake.calls.filter((c) => c.name === 'save_settings_cmd').map((c) => c.args.settings.lastWorkingDir)

// Records, into the host's own log, the start-up steps that are not bridge
// calls, so one list holds the whole order.
function recordSteps(fake) {
  const setAttribute = document.documentElement.setAttribute.bind(document.documentElement)
  vi.spyOn(document.documentElement, 'setAttribute').mockImplementation((name, value) => {
    if (name === 'data-theme') fake.log.push('theme')
    setAttribute(name, value)
  })
  const addEventListener = window.addEventListener.bind(window)
  vi.spyOn(window, 'addEventListener').mockImplementation((type, ...rest) => {
    if (type === 'keydown') fake.log.push('keys')
    addEventListener(type, ...rest)
  })
}

const STEPS = /^(invoke (get_settings|list_projects|save_settings_cmd)|theme|keys|listen window:)/

describe('start-up', () => {
  it('runs its steps in order, then fades the splash and removes it 260 ms later', async () => {
    const { fake } = await mountApp({ storage: { [LEGACY_KEY]: '/legacy' }, before: recordSteps })
    expect(fake.log.filter((entry) => STEPS.test(entry))).toEqual([
      'invoke get_settings',
      'invoke list_projects',
      'theme',
      'invoke save_settings_cmd',
      'keys',
      'listen window:drag-enter',
      'listen window:drag-leave',
      'listen window:drag-drop',
    ])
    const splash = document.getElementById('orvalt-splash')
    expect(splash.classList.contains('fade-out')).toBe(true)
    vi.advanceTimersByTime(259)
    expect(document.getElementById('orvalt-splash')).not.toBeNull()
    vi.advanceTimersByTime(1)
    expect(document.getElementById('orvalt-splash')).toBeNull()
  })

  it.each([
    [
      'the theme cannot be applied',
      () =>
        vi.spyOn(document.documentElement, 'setAttribute').mockImplementation(() => {
          throw new Error('no attributes today')
        }),
    ],
    [
      'the drag events cannot be subscribed',
      (fake) => {
        window.__ORVALT_HOST__ = { ...fake.bridge, listen: () => Promise.reject('refused') }
      },
    ],
  ])('removes the splash also when %s', async (_, breakStep) => {
    await mountApp({ before: breakStep })
    expect(document.getElementById('orvalt-splash').classList.contains('fade-out')).toBe(true)
    vi.advanceTimersByTime(260)
    expect(document.getElementById('orvalt-splash')).toBeNull()
  })

  it.each([
    ['an empty legacy key', { [LEGACY_KEY]: '' }, '/stored', '', [null]],
    ['a legacy key', { [LEGACY_KEY]: '/legacy' }, '/stored', '/legacy', ['/legacy']],
    ['no legacy key', {}, '/stored', '/stored', []],
    ['no key and no stored folder', {}, null, '', []],
  ])('moves %s into the settings and removes it', async (_, storage, lastWorkingDir, folder, saves) => {
    const { fake } = await mountApp({ storage, settings: settingsWith({ lastWorkingDir }) })
    expect(folderShown()).toBe(folder)
    expect(savedFolders(fake)).toEqual(saves)
    expect(localStorage.getItem(LEGACY_KEY)).toBeNull()
  })

  it('keeps the legacy key and writes nothing when the settings did not load', async () => {
    const { fake } = await mountApp({
      storage: { [LEGACY_KEY]: '/legacy' },
      before: (f) =>
        f.handle('get_settings', () => {
          throw 'parsing settings.json'
        }),
    })
    expect(folderShown()).toBe('/legacy')
    expect(fake.calls.some((c) => c.name === 'save_settings_cmd')).toBe(false)
    expect(localStorage.getItem(LEGACY_KEY)).toBe('/legacy')
  })

  // The current project is chosen by the projects load, before the folder
  // is set; the project's folder is considered only once the folder is known.
  it.each([
    ['no folder yet', {}, null, [{ ...PROJECT, workingDir: '/proj' }], '/proj', ['/proj']],
    ['a stored folder', {}, '/stored', [{ ...PROJECT, workingDir: '/proj' }], '/stored', []],
    [
      'an empty legacy folder',
      { [LEGACY_KEY]: '' },
      '/stored',
      [{ ...PROJECT, workingDir: '/proj' }],
      '/proj',
      [null, '/proj'],
    ],
    ['a project without a folder', {}, null, [PROJECT], '', []],
    ['no project', {}, null, [], '', []],
  ])(
    'takes the current project folder at start-up only after the stored one: %s',
    async (_, storage, lastWorkingDir, projects, folder, saves) => {
      const { fake } = await mountApp({ storage, projects, settings: settingsWith({ lastWorkingDir }) })
      expect(folderShown()).toBe(folder)
      expect(savedFolders(fake)).toEqual(saves)
    },
  )
})

describe('the selected profile', () => {
  const TWO = [profile('first'), profile('second')]

  it('starts at the default profile, once: a later reload keeps the choice', async () => {
    const { db, settings } = await mountApp({ settings: settingsWith({ profiles: TWO, defaultProfileIndex: 1 }) })
    const select = byTestId('profile-select')
    expect(select.value).toBe('1')
    select.value = '0'
    select.dispatchEvent(new Event('change'))
    db.settings = settingsWith({ profiles: TWO, defaultProfileIndex: 1 })
    await settings.load()
    await settle()
    expect(byTestId('profile-select').value).toBe('0')
  })

  it('beyond the list leaves the controls enabled, and a run starts nothing', async () => {
    const { fake, session } = await mountApp({ settings: settingsWith({ profiles: TWO, defaultProfileIndex: 5 }) })
    expect(byTestId('prompt-trigger').disabled).toBe(false)
    expect(byTestId('run-button').disabled).toBe(false)
    const app = fake
    document.querySelector('[data-testid="prompt-trigger"]').click()
    await settle()
    const input = byTestId('composer-input')
    input.value = 'do it'
    input.dispatchEvent(new Event('input'))
    await settle()
    byTestId('run-button').click()
    await settle()
    expect(app.calls.some((c) => c.name === 'run_orvalt')).toBe(false)
    expect(session.lastError).toBeNull()
  })
})
