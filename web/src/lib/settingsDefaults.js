// What the page assumes about the settings before the native side has
// answered. The address and the time-out are the settings reader's own
// defaults (store/include/orvalt/settings/settings.hpp), so a page that has
// not loaded yet shows what a fresh install would store.

export const DEFAULT_VELTIS_URL = 'https://localhost:7151/'
export const DEFAULT_VELTIS_TIMEOUT_SECS = 3

// No `models` key: the page has no model ids of its own, and inventing them
// here would send made-up values back with a forced save.
export function defaultSettings() {
  return {
    profiles: [],
    dbPath: null,
    notificationsEnabled: false,
    defaultProfileIndex: 0,
    exportDir: null,
    diffAlwaysOpen: false,
    lastWorkingDir: null,
    veltisEnabled: false,
    veltisUrl: DEFAULT_VELTIS_URL,
    veltisTimeoutSecs: DEFAULT_VELTIS_TIMEOUT_SECS,
  }
}
