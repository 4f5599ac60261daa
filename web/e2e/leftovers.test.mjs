// A save that died leaves its temporary file in the data folder; the next
// start removes it, and only it.

import { describe, it } from 'node:test'
import assert from 'node:assert/strict'
import { existsSync, mkdirSync, rmSync, utimesSync, writeFileSync } from 'node:fs'
import { join } from 'node:path'
import { App, makeHome } from './harness.mjs'

describe('leftover temporary files', () => {
  it('are removed from the data folder at start-up when they are ours and old', async () => {
    const home = makeHome()
    const data = join(home, '.orvalt')
    const pending = join(data, 'veltis_pending')
    mkdirSync(pending, { recursive: true })
    const tenMinutesAgo = new Date(Date.now() - 10 * 60 * 1000)
    const files = [
      [join(data, 'settings.json.tmp-Ab12Cd'), true, true],
      [join(data, 'trusted_dirs.json.tmp-Ab12Cd'), true, true],
      [join(pending, '7c9e6679-7425-40de-944b-e07fc1f90ae7.json.tmp-Ab12Cd'), true, true],
      // a save of another instance under way
      [join(data, 'settings.json.tmp-Xy98Zw'), false, false],
      // not ours
      [join(data, 'notes.txt.tmp-Ab12Cd'), true, false],
      [join(pending, 'draft.json.tmp-Ab12Cd'), true, false],
    ]
    for (const [path, old] of files) {
      writeFileSync(path, '{"partial')
      if (old) utimesSync(path, tenMinutesAgo, tenMinutesAgo)
    }
    const app = await App.start({ home })
    try {
      for (const [path, , removed] of files) assert.equal(existsSync(path), !removed, path)
    } finally {
      await app.stop()
      rmSync(home, { recursive: true, force: true })
    }
  })
})
