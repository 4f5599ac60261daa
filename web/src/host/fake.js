// An in-memory stand-in for the window host, for tests: commands answer from
// handlers the test registers, and the test emits events itself.

export function createFakeHost() {
  const handlers = new Map()
  const listeners = new Map()
  const calls = []
  let title = ''

  const bridge = Object.freeze({
    invoke(name, args = {}) {
      calls.push({ name, args })
      const handler = handlers.get(name)
      if (!handler) return Promise.reject(`Command ${name} not found`)
      try {
        return Promise.resolve(handler(args))
      } catch (error) {
        return Promise.reject(typeof error === 'string' ? error : String(error?.message ?? error))
      }
    },
    listen(name, handler) {
      if (!listeners.has(name)) listeners.set(name, new Set())
      listeners.get(name).add(handler)
      return Promise.resolve(() => listeners.get(name)?.delete(handler))
    },
    setTitle(text) {
      title = String(text)
      return Promise.resolve()
    },
  })

  return {
    bridge,
    calls,
    title: () => title,
    handle(name, handler) {
      handlers.set(name, handler)
    },
    emit(name, payload) {
      for (const handler of listeners.get(name) ?? []) handler({ event: name, payload })
    },
    install() {
      window.__ORVALT_HOST__ = bridge
    },
  }
}
