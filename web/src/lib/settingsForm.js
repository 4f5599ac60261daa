import { DEFAULT_VELTIS_TIMEOUT_SECS, DEFAULT_VELTIS_URL } from './settingsDefaults.js'

// The settings dialog edits a working copy and writes it back on Save only,
// so Cancel (or any other close) leaves the store as the back end gave it.

export function newProfile() {
  return { label: '', binary: '', configDir: null, language: 'English' }
}

function copyProfiles(profiles) {
  return (profiles ?? []).map((profile) => ({ ...profile }))
}

export function workingCopyFrom(settings) {
  return {
    profiles: copyProfiles(settings.profiles),
    notificationsEnabled: settings.notificationsEnabled ?? false,
    diffAlwaysOpen: settings.diffAlwaysOpen ?? false,
    defaultProfileIndex: settings.defaultProfileIndex ?? 0,
    exportDir: settings.exportDir ?? '',
    veltisEnabled: settings.veltisEnabled ?? false,
    veltisUrl: settings.veltisUrl ?? DEFAULT_VELTIS_URL,
    veltisTimeoutSecs: settings.veltisTimeoutSecs ?? DEFAULT_VELTIS_TIMEOUT_SECS,
  }
}

// The fields that Save writes into the store; everything else the record
// holds (dbPath, lastWorkingDir, models) keeps its stored value. Profiles go
// out exactly as typed. The time-out goes out as the field holds it: the
// command refuses a blank or a decimal with its own text, which the dialog
// then shows, and the field's bounds only steer its arrows.
export function savedFields(copy) {
  return {
    profiles: copyProfiles(copy.profiles),
    notificationsEnabled: copy.notificationsEnabled,
    diffAlwaysOpen: copy.diffAlwaysOpen,
    defaultProfileIndex: copy.defaultProfileIndex,
    exportDir: String(copy.exportDir ?? '').trim() || null,
    veltisEnabled: copy.veltisEnabled,
    veltisUrl: String(copy.veltisUrl ?? '').trim() || DEFAULT_VELTIS_URL,
    veltisTimeoutSecs: copy.veltisTimeoutSecs,
  }
}

// The stem of the profile's system-prompt file as the hint shows it.
export function promptName(label) {
  return (
    String(label ?? '')
      .toLowerCase()
      .replace(/\s+/g, '_') || 'label'
  )
}
