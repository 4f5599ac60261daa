import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import { enableAutoUnmount, flushPromises, mount } from '@vue/test-utils'
import { createPinia, setActivePinia } from 'pinia'
import { createFakeHost } from '../../host/fake.js'
import { useSettingsStore } from '../../stores/settings.js'
import SettingsPanel from './SettingsPanel.vue'

const STORED = {
  profiles: [
    { label: 'Work Bot', binary: '/opt/claude', configDir: '/h/.claude-work', language: 'Italiano' },
    { label: 'home', binary: '/usr/bin/claude', configDir: null, language: null },
  ],
  dbPath: '/h/.orvalt/orvalt.db',
  notificationsEnabled: false,
  defaultProfileIndex: 0,
  exportDir: null,
  diffAlwaysOpen: false,
  lastWorkingDir: '/src/app',
  veltisEnabled: false,
  veltisUrl: 'https://localhost:7151/',
  veltisTimeoutSecs: 3,
  models: { opus: 'claude-opus-x', fable: 'claude-fable-y' },
}

// The settings reader refuses a time-out that is not a whole number, and the
// dispatcher answers its invalid-argument text.
function nativeSave({ settings }) {
  if (!Number.isInteger(settings.veltisTimeoutSecs) || settings.veltisTimeoutSecs < 0) {
    throw 'invalid args `settings` for command `save_settings_cmd`: invalid type: expected u64'
  }
  return null
}

function deferred() {
  let resolve, reject
  const promise = new Promise((ok, fail) => {
    resolve = ok
    reject = fail
  })
  return { promise, resolve, reject }
}

let fake
let store

async function loadStored(record = STORED) {
  fake.handle('get_settings', () => record)
  await store.load()
}

async function open({ trusted = [] } = {}) {
  fake.handle('get_trusted_dirs', () => trusted)
  const wrapper = mount(SettingsPanel, { attachTo: document.body })
  await flushPromises()
  return wrapper
}

const sent = () => fake.calls.filter((c) => c.name === 'save_settings_cmd').map((c) => c.args.settings)
const pressEscape = () => window.dispatchEvent(new KeyboardEvent('keydown', { key: 'Escape' }))

beforeEach(() => {
  setActivePinia(createPinia())
  fake = createFakeHost()
  fake.install()
  fake.handle('save_settings_cmd', nativeSave)
  store = useSettingsStore()
})

enableAutoUnmount(afterEach)

afterEach(() => {
  vi.restoreAllMocks()
  document.body.replaceChildren()
})

describe('working copy and Save', () => {
  it('keeps edits in the dialog until Save, then writes them with the stored extras', async () => {
    await loadStored()
    const wrapper = await open()
    await wrapper.findAll('[data-testid="profile-label"]')[1].setValue('  Home  ')
    await wrapper.find('[data-testid="settings-diff-open"]').setValue(true)
    expect(store.settings.profiles[1].label).toBe('home')
    expect(store.settings.diffAlwaysOpen).toBe(false)

    await wrapper.find('[data-testid="settings-save"]').trigger('click')
    await flushPromises()
    expect(sent()).toEqual([
      {
        ...STORED,
        profiles: [STORED.profiles[0], { ...STORED.profiles[1], label: '  Home  ' }],
        diffAlwaysOpen: true,
      },
    ])
    expect(wrapper.emitted('close')).toHaveLength(1)
  })

  it("keeps its copy while the store changes under it, and Save keeps the store's newer extras", async () => {
    await loadStored()
    const wrapper = await open()
    await wrapper.findAll('[data-testid="profile-label"]')[0].setValue('edited')
    // The page reloads the record (or the working folder moves) while the dialog is open.
    await loadStored({ ...STORED, profiles: [], lastWorkingDir: '/src/moved' })
    await flushPromises()
    expect(wrapper.findAll('[data-testid="profile-label"]').map((input) => input.element.value)).toEqual([
      'edited',
      'home',
    ])

    await wrapper.find('[data-testid="settings-save"]').trigger('click')
    await flushPromises()
    expect(sent()[0].profiles.map((profile) => profile.label)).toEqual(['edited', 'home'])
    expect(sent()[0].lastWorkingDir).toBe('/src/moved')
  })

  it('does not leak edits into the store when the dialog is cancelled', async () => {
    await loadStored()
    const wrapper = await open()
    await wrapper.find('[data-testid="profile-binary"]').setValue('/elsewhere')
    await wrapper.find('[data-testid="settings-cancel"]').trigger('click')
    expect(wrapper.emitted('close')).toHaveLength(1)
    expect(store.settings.profiles[0].binary).toBe('/opt/claude')
    expect(sent()).toEqual([])
  })

  it.each([
    ['exportDir', '  /h/exports  ', '/h/exports', 'settings-export-dir'],
    ['exportDir', '   ', null, 'settings-export-dir'],
    ['veltisUrl', ' https://ctx.local:9000/ ', 'https://ctx.local:9000/', 'veltis-url'],
    ['veltisUrl', '', 'https://localhost:7151/', 'veltis-url'],
    ['veltisTimeoutSecs', '0', 0, 'veltis-timeout'],
    ['veltisTimeoutSecs', '100', 100, 'veltis-timeout'],
  ])('saves %s typed as %j as %j', async (key, typed, saved, testid) => {
    await loadStored({ ...STORED, veltisEnabled: true })
    const wrapper = await open()
    await wrapper.find(`[data-testid="${testid}"]`).setValue(typed)
    await wrapper.find('[data-testid="settings-save"]').trigger('click')
    await flushPromises()
    expect(sent()[0][key]).toEqual(saved)
    expect(wrapper.emitted('close')).toHaveLength(1)
  })

  it.each([
    ['', ''],
    ['2.5', 2.5],
  ])('sends a time-out typed as %j unparsed, and shows the refusal', async (typed, value) => {
    const log = vi.spyOn(console, 'error').mockImplementation(() => {})
    await loadStored({ ...STORED, veltisEnabled: true })
    const wrapper = await open()
    await wrapper.find('[data-testid="veltis-timeout"]').setValue(typed)
    await wrapper.find('[data-testid="settings-save"]').trigger('click')
    await flushPromises()
    expect(sent()[0].veltisTimeoutSecs).toBe(value)
    const text = 'invalid args `settings` for command `save_settings_cmd`: invalid type: expected u64'
    expect(wrapper.find('[data-testid="settings-save-error"]').text()).toBe(`⚠ Save failed: ${text}`)
    expect(log).toHaveBeenCalledWith('[orvalt] settings save:', text)
    expect(wrapper.emitted('close')).toBeUndefined()
    expect(wrapper.find('[data-testid="settings-save"]').attributes('disabled')).toBeUndefined()
  })

  it('shows … on a disabled Save while the write is under way', async () => {
    await loadStored()
    const pending = deferred()
    fake.handle('save_settings_cmd', () => pending.promise)
    const wrapper = await open()
    const button = () => wrapper.find('[data-testid="settings-save"]')
    await button().trigger('click')
    expect(button().text()).toBe('…')
    expect(button().attributes('disabled')).toBeDefined()
    expect(wrapper.emitted('close')).toBeUndefined()
    pending.resolve(null)
    await flushPromises()
    expect(wrapper.emitted('close')).toHaveLength(1)
  })

  it('saves the fields of a disabled context service too', async () => {
    await loadStored({ ...STORED, veltisEnabled: true })
    const wrapper = await open()
    await wrapper.find('[data-testid="veltis-url"]').setValue('https://other:1/')
    await wrapper.find('[data-testid="veltis-timeout"]').setValue('12')
    await wrapper.find('[data-testid="veltis-enabled"]').setValue(false)
    expect(wrapper.find('[data-testid="veltis-url"]').attributes('disabled')).toBeDefined()
    expect(wrapper.find('[data-testid="veltis-timeout"]').attributes('disabled')).toBeDefined()
    await wrapper.find('[data-testid="settings-save"]').trigger('click')
    await flushPromises()
    expect(sent()[0]).toMatchObject({ veltisEnabled: false, veltisUrl: 'https://other:1/', veltisTimeoutSecs: 12 })
  })

  it('shows the defaults before the first load, and Save writes them', async () => {
    const wrapper = await open()
    expect(wrapper.findAll('[data-testid="profile-card"]')).toEqual([])
    expect(wrapper.find('[data-testid="veltis-url"]').element.value).toBe('https://localhost:7151/')
    expect(wrapper.find('[data-testid="veltis-url"]').attributes('placeholder')).toBe('https://localhost:7151/')
    expect(wrapper.find('[data-testid="veltis-timeout"]').element.value).toBe('3')
    expect(wrapper.find('[data-testid="trusted-empty"]').text()).toBe('None yet.')

    await wrapper.find('[data-testid="profile-add"]').trigger('click')
    await wrapper.find('[data-testid="settings-save"]').trigger('click')
    await flushPromises()
    expect(sent()).toHaveLength(1)
    expect(sent()[0].profiles).toEqual([{ label: '', binary: '', configDir: null, language: 'English' }])
    expect(sent()[0].veltisUrl).toBe('https://localhost:7151/')
  })
})

describe('a settings file that could not be read', () => {
  const REASON = 'settings.json: "notificationsEnabled": expected true or false, found "yes"'
  const $ = (selector) => document.querySelector(selector)

  async function openUnreadable() {
    vi.spyOn(console, 'error').mockImplementation(() => {})
    fake.handle('get_settings', () => {
      throw REASON
    })
    await store.load()
    // What the store answers once the load has failed.
    store.loadError = REASON
    return open()
  }

  it('says so at the top with the reason as the native side gave it, and without it says nothing', async () => {
    const wrapper = await openUnreadable()
    const banner = wrapper.find('[data-testid="settings-load-error"]')
    expect(banner.exists()).toBe(true)
    expect(wrapper.find('.settings-body').element.firstElementChild).toBe(banner.element)
    expect(wrapper.find('[data-testid="settings-load-error-reason"]').text()).toBe(REASON)
    wrapper.unmount()

    store.loadError = null
    await loadStored()
    expect((await open()).find('[data-testid="settings-load-error"]').exists()).toBe(false)
  })

  it('asks before Save replaces the file; Cancel and Esc send nothing and keep the dialog', async () => {
    const wrapper = await openUnreadable()
    for (const leave of [
      () => $('[data-testid="settings-replace-cancel"]').click(),
      () => window.dispatchEvent(new KeyboardEvent('keydown', { key: 'Escape' })),
    ]) {
      await wrapper.find('[data-testid="settings-save"]').trigger('click')
      await flushPromises()
      expect($('[data-testid="settings-replace-question"]').textContent).toContain('will be replaced')
      leave()
      await flushPromises()
      expect($('[data-testid="settings-replace-confirm"]')).toBeNull()
      expect(sent()).toEqual([])
      expect(wrapper.emitted('close')).toBeUndefined()
    }

    await wrapper.find('[data-testid="profile-add"]').trigger('click')
    await wrapper.find('[data-testid="settings-save"]').trigger('click')
    await flushPromises()
    $('[data-testid="settings-replace-continue"]').click()
    await flushPromises()
    expect(sent()).toHaveLength(1)
    expect(sent()[0].profiles).toEqual([{ label: '', binary: '', configDir: null, language: 'English' }])
    expect(wrapper.emitted('close')).toHaveLength(1)
  })

  it('keeps the dialog and shows the failure when the confirmed save fails', async () => {
    const wrapper = await openUnreadable()
    fake.handle('save_settings_cmd', () => {
      throw 'writing settings.json: permission denied'
    })
    await wrapper.find('[data-testid="settings-save"]').trigger('click')
    await flushPromises()
    $('[data-testid="settings-replace-continue"]').click()
    await flushPromises()
    expect(wrapper.find('[data-testid="settings-save-error"]').text()).toBe(
      '⚠ Save failed: writing settings.json: permission denied',
    )
    expect(wrapper.find('[data-testid="settings-load-error"]').exists()).toBe(true)
    expect(wrapper.emitted('close')).toBeUndefined()
  })
})

describe('profiles', () => {
  const stars = (wrapper) => wrapper.findAll('[data-testid="profile-default"]').map((b) => b.text())

  it.each([
    // removed position, default before, stars after
    [1, 1, ['☆', '★']],
    [0, 1, ['☆', '★']],
    [2, 2, ['☆', '☆']],
  ])('removing profile %i keeps the default index %i', async (removed, index, after) => {
    const third = { label: 'c', binary: 'c', configDir: null, language: null }
    await loadStored({ ...STORED, profiles: [...STORED.profiles, third], defaultProfileIndex: index })
    const wrapper = await open()
    await wrapper.findAll('[data-testid="profile-remove"]')[removed].trigger('click')
    expect(stars(wrapper)).toEqual(after)
    await wrapper.find('[data-testid="settings-save"]').trigger('click')
    await flushPromises()
    expect(sent()[0].defaultProfileIndex).toBe(index)
  })

  it('moves the default with the star and its tooltip', async () => {
    await loadStored()
    const wrapper = await open()
    const buttons = wrapper.findAll('[data-testid="profile-default"]')
    expect(buttons.map((b) => b.attributes('title'))).toEqual(['Default profile', 'Set as default'])
    await buttons[1].trigger('click')
    expect(stars(wrapper)).toEqual(['☆', '★'])
  })

  it('shows the prompt file named after the label as typed', async () => {
    await loadStored()
    const wrapper = await open()
    const hint = () => wrapper.findAll('[data-testid="profile-prompt-hint"]')[0].text()
    expect(hint()).toBe('System prompt: ~/.orvalt/prompts/work_bot.txt')
    await wrapper.findAll('[data-testid="profile-label"]')[0].setValue('')
    expect(hint()).toBe('System prompt: ~/.orvalt/prompts/label.txt')
  })

  it.each([
    ['/found/claude', '/found/claude'],
    [null, '/usr/bin/claude'],
  ])('detection answering %j leaves the path %j, with every ⌕ disabled meanwhile', async (answer, path) => {
    await loadStored()
    const pending = deferred()
    fake.handle('detect_claude', () => pending.promise)
    const wrapper = await open()
    const detectors = () => wrapper.findAll('[data-testid="profile-detect"]')
    await detectors()[1].trigger('click')
    expect(detectors().map((b) => b.attributes('disabled'))).toEqual(['', ''])

    pending.resolve(answer)
    await flushPromises()
    expect(detectors().map((b) => b.attributes('disabled'))).toEqual([undefined, undefined])
    const binaries = wrapper.findAll('[data-testid="profile-binary"]').map((i) => i.element.value)
    expect(binaries).toEqual(['/opt/claude', path])
  })
})

describe('export folder', () => {
  it.each([
    ['/picked/folder', '/picked/folder'],
    [null, '/h/out'],
  ])('Browse answering %j leaves %j in the field', async (answer, shown) => {
    await loadStored({ ...STORED, exportDir: '/h/out' })
    fake.handle('pick_directory', () => answer)
    const wrapper = await open()
    await wrapper.find('[data-testid="settings-browse"]').trigger('click')
    await flushPromises()
    expect(wrapper.find('[data-testid="settings-export-dir"]').element.value).toBe(shown)
    expect(fake.calls.filter((c) => c.name === 'pick_directory')).toEqual([{ name: 'pick_directory', args: {} }])
  })
})

describe('trusted folders', () => {
  it('forgets a folder at once, and Cancel does not bring it back', async () => {
    fake.handle('remove_trusted_dir', () => null)
    const wrapper = await open({ trusted: ['C:\\src\\one', 'C:\\src\\two'] })
    const rows = () => wrapper.findAll('[data-testid="trusted-dir"]').map((r) => r.find('span').text())
    expect(rows()).toEqual(['C:\\src\\one', 'C:\\src\\two'])

    await wrapper.findAll('[data-testid="trusted-remove"]')[0].trigger('click')
    await flushPromises()
    expect(fake.calls.filter((c) => c.name === 'remove_trusted_dir')).toEqual([
      { name: 'remove_trusted_dir', args: { dir: 'C:\\src\\one' } },
    ])
    expect(rows()).toEqual(['C:\\src\\two'])

    await wrapper.find('[data-testid="settings-cancel"]').trigger('click')
    expect(fake.calls.map((c) => c.name)).toEqual(['get_trusted_dirs', 'remove_trusted_dir'])
  })

  it('keeps the row when forgetting fails', async () => {
    vi.spyOn(console, 'error').mockImplementation(() => {})
    fake.handle('remove_trusted_dir', () => {
      throw 'broken'
    })
    const wrapper = await open({ trusted: ['/a'] })
    await wrapper.find('[data-testid="trusted-remove"]').trigger('click')
    await flushPromises()
    expect(wrapper.findAll('[data-testid="trusted-dir"]')).toHaveLength(1)
  })
})

describe('closing', () => {
  it.each([
    ['answers', (pending) => pending.resolve(['/a'])],
    ['fails', (pending) => pending.reject('broken')],
  ])('hears Escape only once the folder list %s', async (_, settle) => {
    vi.spyOn(console, 'error').mockImplementation(() => {})
    const pending = deferred()
    fake.handle('get_trusted_dirs', () => pending.promise)
    const wrapper = mount(SettingsPanel, { attachTo: document.body })
    await flushPromises()
    pressEscape()
    expect(wrapper.emitted('close')).toBeUndefined()

    settle(pending)
    await flushPromises()
    pressEscape()
    expect(wrapper.emitted('close')).toHaveLength(1)
  })

  it('stops listening when removed, also before the folder list answers', async () => {
    const added = vi.spyOn(window, 'addEventListener')
    const removed = vi.spyOn(window, 'removeEventListener')
    const keydowns = (spy) => spy.mock.calls.filter(([type]) => type === 'keydown').map(([, fn]) => fn)

    const wrapper = await open()
    expect(keydowns(added)).toHaveLength(1)
    wrapper.unmount()
    expect(keydowns(removed)).toEqual(keydowns(added))

    const pending = deferred()
    fake.handle('get_trusted_dirs', () => pending.promise)
    const early = mount(SettingsPanel, { attachTo: document.body })
    early.unmount()
    pending.resolve([])
    await flushPromises()
    expect(keydowns(removed)).toEqual(keydowns(added))
    pressEscape()
    expect(early.emitted('close')).toBeUndefined()
  })

  it('closes on the backdrop and the ✕, not on a click inside', async () => {
    const wrapper = await open()
    await wrapper.find('[data-testid="settings-dialog"]').trigger('click')
    expect(wrapper.emitted('close')).toBeUndefined()
    await wrapper.find('[data-testid="settings-backdrop"]').trigger('click')
    await wrapper.find('[data-testid="settings-close"]').trigger('click')
    expect(wrapper.emitted('close')).toHaveLength(2)
  })
})
