import { ref } from 'vue'
import { invoke } from '../host/index.js'
import { latestRequest } from '../lib/latestRequest.js'

export const USAGE_TICK_MS = 1000
export const USAGE_TIMEOUT_MS = 60000
export const ELAPSED_SHOWN_FROM_SECS = 5
export const CANCEL_OFFERED_FROM_SECS = 15

export const CANCELLED_TEXT = 'Cancelled.'
export const TIMED_OUT_TEXT = 'Request timed out (60s).'

const errorText = (error) => (typeof error === 'string' ? error : String(error?.message ?? error))

// One usage request at a time. The command cannot be stopped (the probe runs
// to its end on the native side), so giving up means ignoring its answer.
// An answer counts only while its request is the newest: a flag that the
// next opening resets would let an earlier, abandoned request's late answer
// through.
export function useUsageRequest() {
  // null, { error: text } or { report: UsageReport }
  const result = ref(null)
  const loading = ref(false)
  const elapsed = ref(0)

  const latest = latestRequest()
  let ticker = null
  let deadline = null

  function stopTimers() {
    clearInterval(ticker)
    clearTimeout(deadline)
    ticker = null
    deadline = null
  }

  function abandon(text) {
    latest.cancel()
    stopTimers()
    loading.value = false
    result.value = { error: text }
  }

  function cancel() {
    abandon(CANCELLED_TEXT)
  }

  async function start(profile) {
    stopTimers()
    const isCurrent = latest.begin()
    loading.value = true
    result.value = null
    elapsed.value = 0
    ticker = setInterval(() => {
      elapsed.value += 1
    }, USAGE_TICK_MS)
    deadline = setTimeout(() => {
      if (isCurrent()) abandon(TIMED_OUT_TEXT)
    }, USAGE_TIMEOUT_MS)

    let outcome
    try {
      const report = await invoke('get_claude_usage', {
        binary: profile?.binary ?? null,
        configDir: profile?.configDir ?? null,
      })
      outcome = { report }
    } catch (error) {
      outcome = { error: errorText(error) }
    }
    if (!isCurrent()) return
    stopTimers()
    loading.value = false
    result.value = outcome
  }

  // For a dialog that goes away: no timer outlives it, no answer lands.
  function dispose() {
    latest.cancel()
    stopTimers()
  }

  return { result, loading, elapsed, start, cancel, dispose }
}
