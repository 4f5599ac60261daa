import { getCurrentScope, onScopeDispose, ref } from 'vue'

// A text shown for a fixed time. Showing a new text replaces the old one and
// starts the time again, so at most one timer runs.
export function useTimedText(durationMs) {
  const text = ref(null)
  let timer = null

  function hide() {
    clearTimeout(timer)
    timer = null
    text.value = null
  }

  function show(value) {
    clearTimeout(timer)
    text.value = value
    timer = setTimeout(hide, durationMs)
  }

  if (getCurrentScope()) onScopeDispose(() => clearTimeout(timer))
  return { text, show, hide }
}
