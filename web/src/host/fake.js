// An in-memory stand-in for the window host, for tests: commands answer from
// handlers the test registers, and the test emits events itself.
//
// It behaves like the real bridge where a difference would hide a fault:
// every `listen` call adds its own entry (a function registered twice runs
// twice), arguments, answers and payloads cross a JSON boundary (so nothing
// is shared by reference with the caller), and rejections are plain strings.

// A copy through JSON, as the bridge's text boundary makes one. `undefined`
// has no JSON form; the native side answers null where nothing is returned.
function throughJson(value) {
  return value === undefined ? null : JSON.parse(JSON.stringify(value))
}

// The bridge's own rule: an Error-like object gives its message, anything
// else its text.
function reason(error) {
  return error !== null && typeof error === 'object' && 'message' in error ? String(error.message) : String(error)
}

// Options:
// - lateListen: a subscription takes effect, and its `listen` promise
//   resolves, only after a macrotask. A caller that does not wait for its
//   subscriptions then misses events and calls on before they are in place.
export function createFakeHost({ lateListen = false } = {}) {
  const handlers = new Map()
  const listeners = new Map()
  const calls = []
  // Every invoke, listen call and completed subscription in order, as
  // "invoke name", "listen name" and "listening name".
  const log = []
  let title = ''

  function subscribe(name, entry) {
    if (!listeners.has(name)) listeners.set(name, new Set())
    listeners.get(name).add(entry)
    log.push(`listening ${name}`)
    return () => {
      listeners.get(name)?.delete(entry)
    }
  }

  const bridge = Object.freeze({
    invoke(name, args = {}) {
      const sent = throughJson(args ?? {})
      calls.push({ name, args: sent })
      log.push(`invoke ${name}`)
      const handler = handlers.get(name)
      if (!handler) return Promise.reject(`Command ${name} not found`)
      return new Promise((resolve) => resolve(handler(throughJson(sent)))).then(
        (answer) => throughJson(answer),
        (error) => Promise.reject(reason(error)),
      )
    },
    listen(name, handler) {
      const key = String(name)
      const entry = { handler }
      log.push(`listen ${key}`)
      if (!lateListen) return Promise.resolve(subscribe(key, entry))
      return new Promise((resolve) => setTimeout(() => resolve(subscribe(key, entry)), 0))
    },
    setTitle(text) {
      title = String(text)
      return Promise.resolve()
    },
  })

  return {
    bridge,
    calls,
    log,
    title: () => title,
    handle(name, handler) {
      handlers.set(name, handler)
    },
    // Subscriptions in place: of one event, or of all events.
    listenerCount(name) {
      if (name !== undefined) return listeners.get(name)?.size ?? 0
      let count = 0
      for (const set of listeners.values()) count += set.size
      return count
    },
    // Delivers one event as the window does: the payload is parsed once and
    // shared by the handlers; a run's events carry its session id. Handlers
    // added or removed by a handler take effect from the next event, and one
    // that throws does not keep the event from the others.
    emit(name, payload, sessionId) {
      const set = listeners.get(name)
      if (!set || set.size === 0) return
      const parsed = throughJson(payload)
      for (const entry of [...set]) {
        const envelope =
          sessionId === undefined ? { event: name, payload: parsed } : { event: name, payload: parsed, sessionId }
        try {
          entry.handler(envelope)
        } catch (error) {
          console.error(error)
        }
      }
    },
    // A drop as the window sends it: a leave comes just before every drop.
    dragEnter() {
      this.emit('window:drag-enter', null)
    },
    drop(paths) {
      this.emit('window:drag-leave', null)
      this.emit('window:drag-drop', { paths })
    },
    // The page's notification interface, as the shell offers it: the
    // permission held, the answer a request gets, and what was shown.
    // Undone by `vi.unstubAllGlobals()` or by the returned `restore`.
    mockNotifications({ permission = 'granted', answer = 'granted' } = {}) {
      const record = { shown: [], requests: 0 }
      const previous = window.Notification
      class FakeNotification {
        static permission = permission
        static requestPermission() {
          record.requests += 1
          FakeNotification.permission = answer
          return Promise.resolve(answer)
        }
        constructor(title, options = {}) {
          record.shown.push({ title, body: options.body })
        }
      }
      window.Notification = FakeNotification
      record.restore = () => {
        window.Notification = previous
      }
      return record
    },
    install() {
      window.__ORVALT_HOST__ = bridge
    },
  }
}
