#include "bridge_script.hpp"

namespace orvalt::host {

// Answers arrive as JSON text and are parsed once here; events likewise.
// Rejections are always plain strings, whatever WebKit wraps them in.
char const* const BRIDGE_SCRIPT = R"js((() => {
  'use strict';
  const handlers = window.webkit && window.webkit.messageHandlers;
  if (!handlers || !handlers.orvaltInvoke || !handlers.orvaltShell) return;
  const listeners = new Map();
  const reason = (e) => (e !== null && typeof e === 'object' && 'message' in e) ? String(e.message) : String(e);
  const post = (handler, message) =>
    handler.postMessage(JSON.stringify(message)).catch((e) => { throw reason(e); });

  const host = {
    version: 1,
    invoke(cmd, args) {
      return post(handlers.orvaltInvoke, { cmd: String(cmd), args: args ?? {} }).then((answer) => JSON.parse(answer));
    },
    listen(name, handler) {
      const key = String(name);
      if (!listeners.has(key)) listeners.set(key, new Set());
      const entry = { handler };
      listeners.get(key).add(entry);
      return Promise.resolve(() => { listeners.get(key)?.delete(entry); });
    },
    setTitle(title) {
      return post(handlers.orvaltShell, { op: 'window.setTitle', args: { title: String(title) } }).then(() => undefined);
    },
    shell(op, args) {
      return post(handlers.orvaltShell, { op: String(op), args: args ?? {} }).then((answer) => JSON.parse(answer));
    },
    dispatch(name, payloadJson, sessionId) {
      const set = listeners.get(name);
      if (!set || set.size === 0) return;
      const payload = JSON.parse(payloadJson);
      for (const entry of [...set]) {
        // The events of a run name its session; those of no run have no
        // such key at all.
        const envelope = typeof sessionId === 'string' ? { event: name, payload, sessionId } : { event: name, payload };
        try { entry.handler(envelope); } catch (e) { console.error(e); }
      }
    },
  };
  Object.defineProperty(window, '__ORVALT_HOST__', { value: Object.freeze(host), writable: false, configurable: false });
})();)js";

}
