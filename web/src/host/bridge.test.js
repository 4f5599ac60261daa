import { describe, expect, it, vi } from 'vitest'
import vm from 'node:vm'
import bridgeText from './bridge.js?raw'

// Runs the bridge script as WebKit does, in a window of its own whose message
// handlers are fakes, and speaks to it as the host does: replies to the
// posted messages, then part()/answer()/dispatch() calls on the object.
function loadBridge({ handlers = true, uuid = 'page-1' } = {}) {
  const posted = { invoke: [], shell: [] }
  const replies = { invoke: [], shell: [] }
  const handler = (kind) => ({
    postMessage(text) {
      posted[kind].push(JSON.parse(text))
      const reply = replies[kind].shift()
      return reply ? reply() : Promise.resolve(kind === 'shell' ? 'null' : undefined)
    },
  })
  const window = handlers
    ? { webkit: { messageHandlers: { orvaltInvoke: handler('invoke'), orvaltShell: handler('shell') } } }
    : {}
  const console = { error: vi.fn() }
  vm.runInNewContext(bridgeText, { window, crypto: { randomUUID: () => uuid }, console })
  return { window, host: window.__ORVALT_HOST__, posted, replies, console }
}

const settle = () => new Promise((resolve) => setTimeout(resolve, 0))

// The state of a promise without waiting for it to settle.
async function stateOf(promise) {
  const pending = {}
  const outcome = await Promise.race([
    promise.then(
      (value) => ({ resolved: value }),
      (reason) => ({ rejected: reason }),
    ),
    settle().then(() => pending),
  ])
  return outcome === pending ? 'pending' : outcome
}

describe('bridge script', () => {
  it('defines a frozen host object that cannot be replaced, and nothing without the message handlers', () => {
    const { window, host } = loadBridge()
    expect(Object.isFrozen(host)).toBe(true)
    expect(host.version).toBe(1)
    const property = Object.getOwnPropertyDescriptor(window, '__ORVALT_HOST__')
    expect(property).toMatchObject({ writable: false, configurable: false })
    expect(() => {
      host.invoke = () => {}
    }).toThrow(TypeError)
    expect(() => Object.defineProperty(window, '__ORVALT_HOST__', { value: {} })).toThrow(TypeError)
    expect(window.__ORVALT_HOST__).toBe(host)

    expect(loadBridge({ handlers: false }).window.__ORVALT_HOST__).toBeUndefined()
  })

  it('posts each call in its envelope under a key of this page, and settles it only by its answer', async () => {
    const { host, posted, replies } = loadBridge({ uuid: 'tab' })
    const first = host.invoke('list_projects')
    const second = host.invoke(7, { id: 'a' })
    expect(posted.invoke).toEqual([
      { call: 'tab:1', cmd: 'list_projects', args: {} },
      { call: 'tab:2', cmd: '7', args: { id: 'a' } },
    ])
    // Taken is not answered.
    expect(await stateOf(first)).toBe('pending')

    host.answer('tab:2', true, '{"id":"a","n":[1,2]}')
    host.answer('tab:1', false, 'Progetto non trovato')
    expect(await stateOf(second)).toEqual({ resolved: { id: 'a', n: [1, 2] } })
    expect(await stateOf(first)).toEqual({ rejected: 'Progetto non trovato' })

    // A second answer, or one for a call of a page since reloaded, finds no call.
    const third = host.invoke('get_settings')
    host.answer('tab:1', true, '1')
    host.answer('other-page:3', true, '1')
    expect(await stateOf(third)).toBe('pending')
    host.answer('tab:3', true, 'null')
    expect(await stateOf(third)).toEqual({ resolved: null })

    // A refused message rejects with its reason as plain text; the later
    // answer of that key changes nothing.
    replies.invoke.push(() => Promise.reject(new Error('unknown command')))
    replies.invoke.push(() => Promise.reject('no page'))
    const refused = host.invoke('nope')
    const refusedPlain = host.invoke('nope')
    expect(await stateOf(refused)).toEqual({ rejected: 'unknown command' })
    expect(await stateOf(refusedPlain)).toEqual({ rejected: 'no page' })
    host.answer('tab:4', true, '1')
  })

  it('puts a long answer together from its parts, in order, whichever way it ends', async () => {
    const { host } = loadBridge({ uuid: 'p' })
    const ok = host.invoke('load_session')
    const failed = host.invoke('search_sessions')
    host.part('p:1', '{"atoms":[')
    host.part('p:2', 'Errore: ')
    host.part('p:1', '"a","b"')
    host.part('p:9', 'nobody')
    host.answer('p:1', true, ']}')
    host.answer('p:2', false, 'spazio esaurito')
    expect(await stateOf(ok)).toEqual({ resolved: { atoms: ['a', 'b'] } })
    expect(await stateOf(failed)).toEqual({ rejected: 'Errore: spazio esaurito' })

    // The parts of an answered call are gone with it.
    const next = host.invoke('load_session')
    host.part('p:1', 'late')
    host.answer('p:3', true, '"only"')
    expect(await stateOf(next)).toEqual({ resolved: 'only' })
  })

  it('gives each listen call its own listener, with the event in its envelope', async () => {
    const { host, console } = loadBridge()
    const seen = []
    const handler = (envelope) => seen.push(['shared', envelope])
    const unlistenFirst = await host.listen('orvalt-event', handler)
    await host.listen('orvalt-event', handler)
    await host.listen('orvalt-event', () => {
      throw new Error('broken listener')
    })
    await host.listen('orvalt-event', (envelope) => seen.push(['last', envelope]))

    host.dispatch('orvalt-event', '{"n":1}', 'session-1')
    host.dispatch('orvalt-event', '{"n":2}')
    host.dispatch('unheard', 'not even JSON')
    expect(seen).toEqual([
      ['shared', { event: 'orvalt-event', payload: { n: 1 }, sessionId: 'session-1' }],
      ['shared', { event: 'orvalt-event', payload: { n: 1 }, sessionId: 'session-1' }],
      ['last', { event: 'orvalt-event', payload: { n: 1 }, sessionId: 'session-1' }],
      ['shared', { event: 'orvalt-event', payload: { n: 2 } }],
      ['shared', { event: 'orvalt-event', payload: { n: 2 } }],
      ['last', { event: 'orvalt-event', payload: { n: 2 } }],
    ])
    // An event of no run has no session key at all.
    expect('sessionId' in seen[3][1]).toBe(false)
    expect(console.error).toHaveBeenCalledTimes(2)

    // Ending one subscription leaves the other of the same handler, twice over.
    seen.length = 0
    unlistenFirst()
    unlistenFirst()
    host.dispatch('orvalt-event', '{"n":3}')
    expect(seen.map(([who]) => who)).toEqual(['shared', 'last'])
  })

  it('sends shell operations and the window title through the shell handler', async () => {
    const { host, posted, replies } = loadBridge()
    replies.shell.push(() => Promise.resolve('{"permission":"granted"}'))
    expect(await host.shell('notification.permission')).toEqual({ permission: 'granted' })
    expect(await host.setTitle(42)).toBeUndefined()
    replies.shell.push(() => Promise.reject({ message: 'no window' }))
    await expect(host.shell('window.close', { force: true })).rejects.toBe('no window')
    expect(posted.shell).toEqual([
      { op: 'notification.permission', args: {} },
      { op: 'window.setTitle', args: { title: '42' } },
      { op: 'window.close', args: { force: true } },
    ])
  })
})
