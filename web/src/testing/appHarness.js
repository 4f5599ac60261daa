// Test-only: mounts the whole page over the real stores and the in-memory
// host, answering like the native side (fixtures/host.js), with a splash
// element in the document as the page has one.

import { afterEach, beforeEach, vi } from 'vitest'
import { mount } from '@vue/test-utils'
import { createPinia, setActivePinia } from 'pinia'
import { nextTick } from 'vue'
import { createFakeHost } from '../host/fake.js'
import { defaultSettings, installFixtureHandlers } from '../../fixtures/host.js'
import { useProjectsStore } from '../stores/projects.js'
import { useSessionStore } from '../stores/session.js'
import { useSettingsStore } from '../stores/settings.js'
import App from '../App.vue'

// Dates (and so any text made from them) read the same on every machine.
process.env.TZ = 'UTC'

export const PROJECT = Object.freeze({
  id: 'proj-1',
  title: 'Demo',
  description: null,
  workingDir: null,
  color: null,
  tirvexRef: null,
  sessionCount: 0,
})

export function profile(label, extra = {}) {
  return { label, binary: `/opt/${label}/claude`, configDir: null, language: null, ...extra }
}

export function settingsWith(extra = {}) {
  return { ...defaultSettings(), ...extra }
}

// Lets pending bridge answers, watchers and renders run; timers stay where
// the test put them.
export async function settle(rounds = 30) {
  for (let i = 0; i < rounds; i++) {
    await Promise.resolve()
    await nextTick()
  }
}

let mounted = null

// Options: settings and projects (what the native side answers), the
// current project id and local-storage entries to hold before the page
// starts, `host` (more options of installFixtureHandlers) and `before(fake)`
// to change handlers before the page starts.
export async function mountApp({
  settings = settingsWith(),
  projects = [PROJECT],
  storage = {},
  host = {},
  before,
} = {}) {
  setActivePinia(createPinia())
  localStorage.clear()
  for (const [key, value] of Object.entries(storage)) localStorage.setItem(key, value)
  const fake = createFakeHost()
  fake.install()
  const db = installFixtureHandlers(fake, { projects, settings, ...host })
  before?.(fake, db)

  const splash = document.createElement('div')
  splash.id = 'orvalt-splash'
  document.body.appendChild(splash)
  const root = document.createElement('div')
  document.body.appendChild(root)

  const wrapper = mount(App, { attachTo: root })
  mounted = wrapper
  await settle()
  return {
    fake,
    db,
    wrapper,
    session: useSessionStore(),
    settings: useSettingsStore(),
    projects: useProjectsStore(),
  }
}

// Registers what every test of the whole page needs around it: fake clocks
// (dates included), a quiet console, and a clean document and host after.
export function useAppHarness() {
  beforeEach(() => {
    vi.useFakeTimers({ toFake: ['setTimeout', 'clearTimeout', 'setInterval', 'clearInterval', 'Date'] })
    vi.spyOn(console, 'error').mockImplementation(() => {})
  })
  afterEach(() => {
    unmountApp()
    vi.useRealTimers()
    vi.unstubAllGlobals()
  })
}

export function unmountApp() {
  mounted?.unmount()
  mounted = null
  document.getElementById('orvalt-splash')?.remove()
  while (document.body.firstChild) document.body.removeChild(document.body.firstChild)
  delete window.__ORVALT_HOST__
  vi.restoreAllMocks()
}

// The text of the first element with the test id, anywhere in the document
// (dialogs are placed on the body), or null.
export function textOf(testId) {
  return document.querySelector(`[data-testid="${testId}"]`)?.textContent.trim() ?? null
}

export function byTestId(testId) {
  return document.querySelector(`[data-testid="${testId}"]`)
}

export function pressKey(init) {
  const event = new KeyboardEvent('keydown', { bubbles: true, cancelable: true, ...init })
  window.dispatchEvent(event)
  return event
}

// A promise with its settling functions, for answers a test releases later.
export function deferred() {
  let resolve, reject
  const promise = new Promise((res, rej) => {
    resolve = res
    reject = rej
  })
  return { promise, resolve, reject }
}
