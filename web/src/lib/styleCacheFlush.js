// WebKitGTK keeps part of what its style resolver worked out for elements
// long after they are gone: a stream of cards leaves several MB in the web
// process for every thousand cards that pass, and only a change of the
// document's style sheets gives it back (bench_page, cycle steps "replay" and
// "markup"). So the stream owns one style sheet whose single rule matches no
// element, and writes it anew after every FLUSH_CARDS cards it has added and
// whenever its list starts again (another session, a blank one). Nothing is
// styled differently; the engine only builds its resolver once more.
//
// That rebuild styles the whole document again, some 25 ms here: it waits
// until the frame that shows the change has been drawn (an emptied stream,
// until its next list is shown), so that a session opens without it, and one
// rewrite serves all the changes made meanwhile.

import { afterFrameShown } from './afterFrameShown.js'

export const FLUSH_CARDS = 500

export function createStyleCacheFlush(doc = document) {
  let sheet = null
  let epoch = 0
  let added = 0
  let pending = false
  let disposed = false

  function flush() {
    if (!sheet) {
      sheet = doc.createElement('style')
      sheet.dataset.role = 'style-cache-flush'
      doc.head.append(sheet)
    }
    epoch += 1
    sheet.textContent = `.orvalt-style-epoch-${epoch} { --orvalt-style-epoch: ${epoch}; }`
  }

  function flushSoon() {
    added = 0
    if (pending) return
    pending = true
    afterFrameShown(() => {
      pending = false
      if (!disposed) flush()
    })
  }

  // Called with the change of the number of cards the stream shows.
  function countChanged(count, previous) {
    // An emptied stream waits for its next list, which starts from none:
    // the session being opened is shown first.
    if (count === 0) return
    if (!previous || count < previous) return flushSoon()
    added += count - previous
    if (added >= FLUSH_CARDS) flushSoon()
  }

  function dispose() {
    disposed = true
    sheet?.remove()
    sheet = null
  }

  return { countChanged, dispose }
}
