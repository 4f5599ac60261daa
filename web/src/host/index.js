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

// Subscribes to a native event; resolves with a function that unsubscribes.
export function listen(name, handler) {
  return host().listen(name, handler)
}

export function setTitle(text) {
  return host().setTitle(text)
}
