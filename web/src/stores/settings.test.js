import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import { createPinia, setActivePinia } from 'pinia'
import { createFakeHost } from '../host/fake.js'
import { useSettingsStore } from './settings.js'
import { DEFAULT_VELTIS_URL, defaultSettings } from '../lib/settingsDefaults.js'
import { savedFields, workingCopyFrom } from '../lib/settingsForm.js'

const STORED = {
  profiles: [{ label: 'work', binary: '/usr/bin/claude', configDir: '/home/u/.claude-work', language: 'Italiano' }],
  dbPath: '/home/u/.orvalt/orvalt.db',
  notificationsEnabled: true,
  defaultProfileIndex: 0,
  exportDir: '/tmp/out',
  diffAlwaysOpen: true,
  lastWorkingDir: '/src/app',
  veltisEnabled: true,
  veltisUrl: 'https://ctx.local:9000/',
  veltisTimeoutSecs: 7,
  models: { opus: 'claude-opus-x', fable: 'claude-fable-y' },
}

let fake

beforeEach(() => {
  setActivePinia(createPinia())
  fake = createFakeHost()
  fake.install()
})

afterEach(() => vi.restoreAllMocks())

const saves = () => fake.calls.filter((c) => c.name === 'save_settings_cmd')

describe('settings defaults', () => {
  // The native reader answers this same text for a missing settings file;
  // a page default that drifted would make the first save move the service.
  it('pins the context-service address to the native default', () => {
    expect(DEFAULT_VELTIS_URL).toBe('https://localhost:7151/')
  })

  it('holds the defaults before any load, without a models key', () => {
    const store = useSettingsStore()
    expect(store.loaded).toBe(false)
    expect(store.settings).toEqual({
      profiles: [],
      dbPath: null,
      notificationsEnabled: false,
      defaultProfileIndex: 0,
      exportDir: null,
      diffAlwaysOpen: false,
      lastWorkingDir: null,
      veltisEnabled: false,
      veltisUrl: 'https://localhost:7151/',
      veltisTimeoutSecs: 3,
    })
    expect('models' in store.settings).toBe(false)
  })

  it('gives each caller its own defaults record', () => {
    const first = defaultSettings()
    first.profiles.push({ label: 'x' })
    expect(defaultSettings().profiles).toEqual([])
  })
})

describe('load', () => {
  it('takes the answer exactly, models and dbPath included', async () => {
    fake.handle('get_settings', () => STORED)
    const store = useSettingsStore()
    await store.load()
    expect(store.loaded).toBe(true)
    expect(store.settings).toEqual(STORED)
  })

  it('keeps the defaults and stays unloaded when the read fails', async () => {
    const error = vi.spyOn(console, 'error').mockImplementation(() => {})
    fake.handle('get_settings', () => {
      throw 'parsing settings.json'
    })
    const store = useSettingsStore()
    await store.load()
    expect(store.loaded).toBe(false)
    expect(store.settings).toEqual(defaultSettings())
    expect(error).toHaveBeenCalledWith('get_settings:', 'parsing settings.json')
  })

  it('keeps earlier values when a later load fails', async () => {
    const error = vi.spyOn(console, 'error').mockImplementation(() => {})
    fake.handle('get_settings', () => STORED)
    const store = useSettingsStore()
    await store.load()
    fake.handle('get_settings', () => {
      throw 'lettura settings: /home/u/.orvalt/settings.json'
    })
    await store.load()
    expect(store.loaded).toBe(true)
    expect(store.settings).toEqual(STORED)
  })
})

describe('loadError', () => {
  it('holds the text of the last failed load until a load succeeds', async () => {
    vi.spyOn(console, 'error').mockImplementation(() => {})
    const store = useSettingsStore()
    expect(store.loadError).toBe(null)

    const reason = 'parsing /home/u/.orvalt/settings.json: invalid type: found string, expected a boolean'
    fake.handle('get_settings', () => Promise.reject(reason))
    await store.load()
    expect([store.loadError, store.loaded]).toEqual([reason, false])

    fake.handle('get_settings', () => structuredClone(STORED))
    await store.load()
    expect([store.loadError, store.loaded]).toEqual([null, true])

    // A later failure is reported again; what loaded before stays.
    fake.handle('get_settings', () => Promise.reject(new Error('lettura settings: /x')))
    await store.load()
    expect([store.loadError, store.loaded]).toEqual(['lettura settings: /x', true])
    expect(store.settings).toEqual(STORED)
  })

  it('reads as loaded once a forced save has replaced the unreadable file, and not while it fails', async () => {
    vi.spyOn(console, 'error').mockImplementation(() => {})
    const store = useSettingsStore()
    fake.handle('get_settings', () => Promise.reject('parsing settings.json: bad'))
    await store.load()
    fake.handle('save_settings_cmd', () => Promise.reject('scrittura settings: /x'))
    await expect(store.save({ force: true })).rejects.toBe('scrittura settings: /x')
    expect([store.loadError, store.loaded]).toEqual(['parsing settings.json: bad', false])

    fake.handle('save_settings_cmd', () => null)
    await store.save({ force: true })
    expect([store.loadError, store.loaded]).toEqual([null, true])
  })
})

// A legacy prompt the back end could not move into its file comes back in
// the profile; it is the only copy, so every save must send it back.
describe('an inline prompt still waiting for its file', () => {
  const WAITING = {
    ...STORED,
    profiles: [
      { ...STORED.profiles[0], systemPrompt: '  Be terse.\n' },
      { label: 'plain', binary: '/b', configDir: null, language: null },
    ],
  }

  it.each([
    [
      'the settings dialog',
      (store) => {
        const copy = workingCopyFrom(store.settings)
        copy.notificationsEnabled = false
        copy.profiles[0].language = 'English'
        Object.assign(store.settings, savedFields(copy))
        return store.save({ force: true })
      },
    ],
    [
      'an automatic save',
      (store) => {
        store.settings.lastWorkingDir = '/src/other'
        return store.save()
      },
    ],
  ])('goes back unchanged through %s', async (_, edit) => {
    fake.handle('get_settings', () => structuredClone(WAITING))
    fake.handle('save_settings_cmd', () => null)
    const store = useSettingsStore()
    await store.load()
    await edit(store)
    const sent = saves()[0].args.settings
    expect(sent.profiles[0].systemPrompt).toBe('  Be terse.\n')
    expect('systemPrompt' in sent.profiles[1]).toBe(false)
  })
})

describe('save', () => {
  it('refuses an automatic save before a load has succeeded', async () => {
    vi.spyOn(console, 'error').mockImplementation(() => {})
    fake.handle('get_settings', () => {
      throw 'parsing settings.json'
    })
    fake.handle('save_settings_cmd', () => null)
    const store = useSettingsStore()
    await store.load()
    store.settings.veltisEnabled = true
    await expect(store.save()).rejects.toBe('settings not loaded')
    expect(saves()).toEqual([])
  })

  it('writes the defaults anyway when forced', async () => {
    fake.handle('save_settings_cmd', () => null)
    const store = useSettingsStore()
    store.settings.profiles = [{ label: 'a', binary: 'b', configDir: null, language: 'English' }]
    await store.save({ force: true })
    expect(saves()).toEqual([
      { name: 'save_settings_cmd', args: { settings: { ...defaultSettings(), profiles: store.settings.profiles } } },
    ])
  })

  it('sends the whole loaded record with the changes applied', async () => {
    fake.handle('get_settings', () => structuredClone(STORED))
    fake.handle('save_settings_cmd', () => null)
    const store = useSettingsStore()
    await store.load()
    store.settings.lastWorkingDir = '/src/other'
    await store.save()
    const sent = saves()[0].args.settings
    expect(sent).toEqual({ ...STORED, lastWorkingDir: '/src/other' })
    // What went out is a snapshot, not the live record.
    store.settings.lastWorkingDir = '/later'
    expect(sent.lastWorkingDir).toBe('/src/other')
  })

  it('passes the command failure to the caller and keeps the values', async () => {
    fake.handle('get_settings', () => structuredClone(STORED))
    fake.handle('save_settings_cmd', () => {
      throw 'scrittura settings: /home/u/.orvalt/settings.json'
    })
    const store = useSettingsStore()
    await store.load()
    store.settings.diffAlwaysOpen = false
    await expect(store.save()).rejects.toBe('scrittura settings: /home/u/.orvalt/settings.json')
    expect(store.settings.diffAlwaysOpen).toBe(false)
  })
})

describe('detectClaude', () => {
  it.each([
    ['/home/u/.local/bin/claude', '/home/u/.local/bin/claude'],
    [null, null],
  ])('answers %j as %j', async (answer, expected) => {
    fake.handle('detect_claude', () => answer)
    await expect(useSettingsStore().detectClaude()).resolves.toBe(expected)
    expect(fake.calls).toEqual([{ name: 'detect_claude', args: {} }])
  })
})
