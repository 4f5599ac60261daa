import { describe, expect, it } from 'vitest'
import { newProfile, promptName, savedFields, workingCopyFrom } from './settingsForm.js'

const STORED = {
  profiles: [
    { label: ' Work ', binary: ' /opt/claude ', configDir: null, language: null },
    { label: 'home', binary: '/usr/bin/claude', configDir: '/h/.c', language: 'Italiano' },
  ],
  dbPath: '/h/.orvalt/orvalt.db',
  notificationsEnabled: true,
  defaultProfileIndex: 1,
  exportDir: '/h/out',
  diffAlwaysOpen: true,
  lastWorkingDir: '/src/app',
  veltisEnabled: true,
  veltisUrl: 'https://ctx:9/',
  veltisTimeoutSecs: 5,
  models: { opus: 'o', fable: 'f' },
}

describe('working copy', () => {
  it('copies each profile, so edits stay in the dialog', () => {
    const copy = workingCopyFrom(STORED)
    copy.profiles[0].label = 'changed'
    copy.profiles.push(newProfile())
    expect(STORED.profiles[0].label).toBe(' Work ')
    expect(STORED.profiles).toHaveLength(2)
  })

  it('fills what a record lacks', () => {
    expect(workingCopyFrom({ profiles: [] })).toEqual({
      profiles: [],
      notificationsEnabled: false,
      diffAlwaysOpen: false,
      defaultProfileIndex: 0,
      exportDir: '',
      veltisEnabled: false,
      veltisUrl: 'https://localhost:7151/',
      veltisTimeoutSecs: 3,
    })
  })
})

describe('saved fields', () => {
  const base = workingCopyFrom(STORED)

  it.each([
    ['exportDir', '  /h/exports  ', 'exportDir', '/h/exports'],
    ['exportDir', '   ', 'exportDir', null],
    ['exportDir', '', 'exportDir', null],
    ['veltisUrl', ' https://ctx:10/ ', 'veltisUrl', 'https://ctx:10/'],
    ['veltisUrl', '  ', 'veltisUrl', 'https://localhost:7151/'],
    ['veltisTimeoutSecs', '', 'veltisTimeoutSecs', ''],
    ['veltisTimeoutSecs', 2.5, 'veltisTimeoutSecs', 2.5],
    ['veltisTimeoutSecs', 0, 'veltisTimeoutSecs', 0],
    ['veltisTimeoutSecs', 100, 'veltisTimeoutSecs', 100],
  ])('%s typed as %j is saved as %j', (field, typed, key, saved) => {
    expect(savedFields({ ...base, [field]: typed })[key]).toEqual(saved)
  })

  it('keeps profile texts untrimmed and the flags as set', () => {
    const fields = savedFields({ ...base, veltisEnabled: false, defaultProfileIndex: 7 })
    expect(fields.profiles).toEqual(STORED.profiles)
    expect(fields.profiles[0]).not.toBe(base.profiles[0])
    expect(fields).toMatchObject({ veltisEnabled: false, defaultProfileIndex: 7, veltisUrl: 'https://ctx:9/' })
    for (const kept of ['dbPath', 'lastWorkingDir', 'models']) expect(fields).not.toHaveProperty(kept)
  })
})

describe('prompt name', () => {
  it.each([
    ['My Bot', 'my_bot'],
    ['Claude  Work\tTwo', 'claude_work_two'],
    ['', 'label'],
    ['   ', '_'],
    [' lead', '_lead'],
  ])('%j gives %j', (label, name) => {
    expect(promptName(label)).toBe(name)
  })
})
