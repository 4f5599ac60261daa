import { afterEach, describe, expect, it } from 'vitest'
import { invoke, listen, setTitle } from './index.js'
import { createFakeHost } from './fake.js'

describe('host door', () => {
  afterEach(() => delete window.__ORVALT_HOST__)

  it('fails clearly when the page runs without a host', () => {
    expect(() => invoke('list_projects')).toThrow(/not available/)
  })

  it('passes commands, events and the title through the bridge', async () => {
    const fake = createFakeHost()
    fake.install()
    fake.handle('list_projects', () => [])
    await expect(invoke('list_projects')).resolves.toEqual([])
    await expect(invoke('nope')).rejects.toBe('Command nope not found')

    const seen = []
    const unlisten = await listen('session:complete', (e) => seen.push(e.payload))
    fake.emit('session:complete', 'a')
    unlisten()
    fake.emit('session:complete', 'b')
    expect(seen).toEqual(['a'])

    await setTitle('Orvalt Maresque — demo')
    expect(fake.title()).toBe('Orvalt Maresque — demo')
  })
})
