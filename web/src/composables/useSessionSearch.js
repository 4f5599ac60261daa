import { onScopeDispose, shallowRef } from 'vue'
import { latestRequest } from '../lib/latestRequest.js'

export const SEARCH_DELAY_MS = 250

// Debounced search of the session list. `search` is the session store's
// search, which answers an empty list for a failure. Answers can come back out of
// order, so every change of the text invalidates the answers still on their
// way: only the newest search started can fill `results`.
export function useSessionSearch(search) {
  const results = shallowRef([])
  let timer = null
  const latest = latestRequest()

  function cancelPending() {
    clearTimeout(timer)
    timer = null
    latest.cancel()
  }

  // Called on every change of the search text, with the text as typed.
  function textChanged(text) {
    cancelPending()
    // Blanks only start no search; the last results stay, unshown.
    if (!text.trim()) return
    timer = setTimeout(() => {
      timer = null
      latest.run(
        () => Promise.resolve(search(text)).catch(() => []),
        (answer) => {
          results.value = answer
        },
      )
    }, SEARCH_DELAY_MS)
  }

  function clear() {
    cancelPending()
    results.value = []
  }

  onScopeDispose(cancelPending)

  return { results, textChanged, clear }
}
