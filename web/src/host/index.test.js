import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import { invoke, listen, setTitle } from './index.js'
import { createFakeHost } from './fake.js'

afterEach(() => {
  delete window.__ORVALT_HOST__
  vi.restoreAllMocks()
})

describe('host door', () => {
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
    const unlisten = await listen('session:complete', (e) => seen.push(e))
    fake.emit('session:complete', 'a', 'a')
    unlisten()
    fake.emit('session:complete', 'b', 'b')
    expect(seen).toEqual([{ event: 'session:complete', payload: 'a', sessionId: 'a' }])

    await setTitle('Orvalt Maresque — demo')
    expect(fake.title()).toBe('Orvalt Maresque — demo')
  })
})

describe('the fake host behaves like the bridge', () => {
  let fake
  beforeEach(() => {
    fake = createFakeHost()
    fake.install()
  })

  it('keeps one entry per listen call, so a function registered twice runs twice', async () => {
    const seen = []
    const handler = (e) => seen.push(e.payload)
    const first = await listen('atoms:batch', handler)
    await listen('atoms:batch', handler)
    await listen('session:usage', handler)
    expect(fake.listenerCount('atoms:batch')).toBe(2)
    expect(fake.listenerCount()).toBe(3)

    fake.emit('atoms:batch', [1])
    expect(seen).toEqual([[1], [1]])

    first()
    first()
    expect(fake.listenerCount('atoms:batch')).toBe(1)
    fake.emit('atoms:batch', [2])
    expect(seen).toEqual([[1], [1], [2]])
  })

  it('delivers over a copy of the listeners and survives a throwing handler', async () => {
    const errors = vi.spyOn(console, 'error').mockImplementation(() => {})
    const seen = []
    let second = null
    await listen('session:debug', () => {
      seen.push('first')
      second()
      listen('session:debug', () => seen.push('added'))
      throw new Error('handler broke')
    })
    second = await listen('session:debug', () => seen.push('second'))
    await listen('session:debug', () => seen.push('third'))

    fake.emit('session:debug', 'x')
    // The removed handler still gets the event in flight, the added one
    // only the next.
    expect(seen).toEqual(['first', 'second', 'third'])
    expect(errors).toHaveBeenCalledTimes(1)
    await Promise.resolve()
    seen.length = 0
    fake.emit('session:debug', 'y')
    expect(seen).toContain('added')
    expect(seen).not.toContain('second')
  })

  it.each([
    ['a run event', 'run-1', ['event', 'payload', 'sessionId']],
    ['an event of no run', undefined, ['event', 'payload']],
  ])('hands %s the envelope unchanged through the page door', async (_, sessionId, keys) => {
    const seen = []
    await listen('window:drag-enter', (e) => seen.push(e))
    fake.emit('window:drag-enter', { paths: ['/a'] }, sessionId)
    expect(Object.keys(seen[0])).toEqual(keys)
    expect(seen[0].payload).toEqual({ paths: ['/a'] })
    expect(seen[0].sessionId).toBe(sessionId)
  })

  it('parses a payload once per event: shared by the handlers, never the emitter’s object', async () => {
    const payloads = []
    await listen('orvalt:plan', (e) => payloads.push(e.payload))
    await listen('orvalt:plan', (e) => payloads.push(e.payload))
    const sent = { steps: ['1. Read'], when: new Date('2026-01-02T03:04:05.678Z'), gone: undefined }
    fake.emit('orvalt:plan', sent)
    fake.emit('orvalt:plan', sent)
    sent.steps.push('2. Write')

    expect(payloads[0]).toBe(payloads[1])
    expect(payloads[0]).not.toBe(payloads[2])
    expect(payloads[0]).toEqual({ steps: ['1. Read'], when: '2026-01-02T03:04:05.678Z' })
  })

  it('passes arguments and answers through JSON: absent keys vanish, nothing is shared', async () => {
    const kept = { list: [1] }
    let received = null
    fake.handle('save_local_atom', (args) => {
      received = args
      return kept
    })
    const args = { atom: { id: 'x', content: 'a' }, configDir: undefined, workingDir: null }
    const answer = await invoke('save_local_atom', args)
    args.atom.content = 'changed'
    kept.list.push(2)

    expect(received).toEqual({ atom: { id: 'x', content: 'a' }, workingDir: null })
    expect('configDir' in received).toBe(false)
    expect(fake.calls).toEqual([
      { name: 'save_local_atom', args: { atom: { id: 'x', content: 'a' }, workingDir: null } },
    ])
    expect(answer).toEqual({ list: [1] })
    fake.handle('nothing', () => undefined)
    await expect(invoke('nothing')).resolves.toBeNull()
  })

  it.each([
    [
      'a thrown text',
      () => {
        throw 'FOREIGN KEY constraint failed'
      },
      'FOREIGN KEY constraint failed',
    ],
    [
      'a thrown error',
      () => {
        throw new Error('disk full')
      },
      'disk full',
    ],
    [
      'an async rejection with an error',
      async () => {
        throw new Error('late failure')
      },
      'late failure',
    ],
    [
      'a rejected promise of a text',
      () => Promise.reject("sessione non trovata — controlla l'ID"),
      "sessione non trovata — controlla l'ID",
    ],
    ['a rejection with a number', () => Promise.reject(42), '42'],
  ])('rejects %s with a plain string', async (_, handler, text) => {
    fake.handle('cmd', handler)
    const error = await invoke('cmd').catch((e) => e)
    expect(typeof error).toBe('string')
    expect(error).toBe(text)
  })
})

describe('a fake whose listen answers late', () => {
  it('puts a subscription in place only when its answer comes', async () => {
    const fake = createFakeHost({ lateListen: true })
    fake.install()
    const seen = []
    const pending = listen('session:complete', (e) => seen.push(e.payload))
    fake.emit('session:complete', 'early')
    expect(fake.listenerCount()).toBe(0)
    const unlisten = await pending
    fake.emit('session:complete', 'later')
    expect(seen).toEqual(['later'])
    expect(fake.log).toEqual(['listen session:complete', 'listening session:complete'])
    unlisten()
    expect(fake.listenerCount()).toBe(0)
  })
})
