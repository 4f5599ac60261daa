import { defineStore } from 'pinia'
import { ref } from 'vue'
import { invoke } from '../host/index.js'
import { defaultSettings } from '../lib/settingsDefaults.js'

export const SETTINGS_NOT_LOADED = 'settings not loaded'

// The host rejects with its error text; anything else is shown by its message.
const errorText = (error) => (typeof error === 'string' ? error : String(error?.message ?? error))

// The page's copy of the settings file. `save` writes the whole record, so
// the file ends up holding exactly what this store holds.
export const useSettingsStore = defineStore('settings', () => {
  const settings = ref(defaultSettings())
  const loaded = ref(false)
  // Why the last load failed, as get_settings answered it (the file and its
  // first bad value); null when it succeeded or none was tried yet. The
  // settings dialog shows it, since the store then holds no real settings.
  const loadError = ref(null)

  async function load() {
    try {
      const answer = await invoke('get_settings')
      settings.value = answer
      loaded.value = true
      loadError.value = null
    } catch (error) {
      loadError.value = errorText(error)
      console.error('get_settings:', error)
    }
  }

  // Until a load has succeeded the store holds only the defaults (a settings
  // file that does not parse fails every load), and writing them would
  // replace the user's file and lose every profile. Automatic saves are
  // therefore refused; only the settings dialog passes `force`, because its
  // user sees the values being written. The refusal is a plain text, like the
  // host's own failures, so callers show both the same way.
  async function save({ force = false } = {}) {
    if (!loaded.value && !force) throw SETTINGS_NOT_LOADED
    // A snapshot: the bridge serialises anyway, and a later edit of the
    // store must not change what this call sent.
    const record = JSON.parse(JSON.stringify(settings.value))
    await invoke('save_settings_cmd', { settings: record })
    // The file holds what this store holds now: a repaired file reads again.
    loaded.value = true
    loadError.value = null
  }

  // The agent program's path, or null when none is found.
  async function detectClaude() {
    return (await invoke('detect_claude')) ?? null
  }

  return { settings, loaded, loadError, load, save, detectClaude }
})
