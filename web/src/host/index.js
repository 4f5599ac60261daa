// The page's one door to the native side. The window host injects a frozen
// `window.__ORVALT_HOST__` into pages of its own origin; nothing else in the
// page knows it exists. Tests install the in-memory fake of ./fake.js.

function host() {
  const bridge = globalThis.window?.__ORVALT_HOST__
  if (!bridge) throw new Error('The Orvalt host is not available in this page')
  return bridge
}

// Calls a native command; resolves with its answer, rejects with its error
// text (a plain string).
export function invoke(name, args = {}) {
  return host().invoke(name, args)
}

// The bridge keeps its listeners in a map closed over inside a frozen object,
// so nobody outside can see how many are live. This door counts its own, to
// let a long-running check tell whether subscriptions leak.
let liveSubscriptions = 0

export function listenerCount() {
  return liveSubscriptions
}

// Subscribes to a native event; resolves with a function that unsubscribes.
// Calling that function again does nothing (and is not counted twice).
export async function listen(name, handler) {
  const unlisten = await host().listen(name, handler)
  liveSubscriptions += 1
  let ended = false
  return () => {
    if (ended) return
    ended = true
    liveSubscriptions -= 1
    unlisten()
  }
}

export function setTitle(text) {
  return host().setTitle(text)
}

// The window's file drags. The host sends a leave just before every drop, so
// a drop handler never has to switch an overlay off by itself. Resolves with
// one function that ends all three subscriptions.
export async function onFileDrop({ enter, leave, drop } = {}) {
  const stops = []
  stops.push(await listen('window:drag-enter', () => enter?.()))
  stops.push(await listen('window:drag-leave', () => leave?.()))
  stops.push(
    await listen('window:drag-drop', (event) => {
      const paths = event?.payload?.paths
      drop?.(Array.isArray(paths) ? paths.filter((p) => typeof p === 'string' && p !== '') : [])
    }),
  )
  return () => stops.forEach((stop) => stop())
}

// Desktop notifications through the page's standard interface; the shell
// shows them on the desktop. A page without that interface never notifies.
export const notifications = {
  permissionGranted() {
    return globalThis.window?.Notification?.permission === 'granted'
  },

  // Resolves with "granted", "denied" or "default". Older engines answer
  // through a callback instead of a promise; both are accepted.
  requestPermission() {
    const Notification = globalThis.window?.Notification
    if (!Notification?.requestPermission) return Promise.resolve('denied')
    return new Promise((resolve) => {
      const answer = Notification.requestPermission(resolve)
      if (answer && typeof answer.then === 'function') answer.then(resolve, () => resolve('denied'))
    })
  },

  show(title, body) {
    const Notification = globalThis.window?.Notification
    if (!Notification) return null
    return new Notification(title, { body })
  },
}
