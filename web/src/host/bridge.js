// The page adapter. The window host injects this file as it stands, at
// document start, into the top frame of pages of our own origin only; it is
// a classic script, not a module. It defines the frozen
// `window.__ORVALT_HOST__` that src/host/index.js speaks to.
//
// Answers arrive as JSON text and are parsed once here; events likewise.
// Rejections are always plain strings, whatever WebKit wraps them in.
//
// A command call's message is only taken or refused by its reply; its answer
// comes later through answer(), named by the call's key, after part() for
// each of its parts but the last when it is large. The key starts with
// a token of this page, so an answer meant for a page since reloaded finds no
// call here.
;(() => {
  'use strict'
  const handlers = window.webkit && window.webkit.messageHandlers
  if (!handlers || !handlers.orvaltInvoke || !handlers.orvaltShell) return
  const listeners = new Map()
  const calls = new Map()
  const page = (crypto.randomUUID ? crypto.randomUUID() : String(Math.random()).slice(2)) + ':'
  let lastCall = 0
  const reason = (e) => (e !== null && typeof e === 'object' && 'message' in e ? String(e.message) : String(e))
  const post = (handler, message) =>
    handler.postMessage(JSON.stringify(message)).catch((e) => {
      throw reason(e)
    })

  const host = {
    version: 1,
    invoke(cmd, args) {
      const call = page + String(++lastCall)
      const message = JSON.stringify({ call, cmd: String(cmd), args: args ?? {} })
      return new Promise((resolve, reject) => {
        calls.set(call, { resolve, reject })
        handlers.orvaltInvoke.postMessage(message).catch((e) => {
          if (calls.delete(call)) reject(reason(e))
        })
      })
    },
    // A large answer comes in parts before its last one, in order.
    part(call, text) {
      const pending = calls.get(call)
      if (pending) (pending.parts ??= []).push(String(text))
    },
    answer(call, ok, text) {
      const pending = calls.get(call)
      if (!pending) return
      calls.delete(call)
      if (pending.parts) {
        pending.parts.push(String(text))
        text = pending.parts.join('')
      }
      if (!ok) {
        pending.reject(String(text))
        return
      }
      let value
      try {
        value = JSON.parse(text)
      } catch (e) {
        pending.reject(e)
        return
      }
      pending.resolve(value)
    },
    listen(name, handler) {
      const key = String(name)
      if (!listeners.has(key)) listeners.set(key, new Set())
      const entry = { handler }
      listeners.get(key).add(entry)
      return Promise.resolve(() => {
        listeners.get(key)?.delete(entry)
      })
    },
    setTitle(title) {
      return post(handlers.orvaltShell, { op: 'window.setTitle', args: { title: String(title) } }).then(() => undefined)
    },
    shell(op, args) {
      return post(handlers.orvaltShell, { op: String(op), args: args ?? {} }).then((answer) => JSON.parse(answer))
    },
    dispatch(name, payloadJson, sessionId) {
      const set = listeners.get(name)
      if (!set || set.size === 0) return
      const payload = JSON.parse(payloadJson)
      for (const entry of [...set]) {
        // The events of a run name its session; those of no run have no
        // such key at all.
        const envelope = typeof sessionId === 'string' ? { event: name, payload, sessionId } : { event: name, payload }
        try {
          entry.handler(envelope)
        } catch (e) {
          console.error(e)
        }
      }
    },
  }
  Object.defineProperty(window, '__ORVALT_HOST__', { value: Object.freeze(host), writable: false, configurable: false })
})()
