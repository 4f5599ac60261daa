import { onBeforeUnmount, onMounted, ref } from 'vue'
import { listen } from '../host/index.js'

// The progress of the one-time step that prepares an older database for
// fast search, from its "search:upgrade" events: null until the first one,
// then { done, total }. Subscribed while the component that asks is mounted.
export function useSearchUpgrade() {
  const progress = ref(null)
  let unlisten = null
  let unmounted = false

  function onProgress({ payload }) {
    const done = Number(payload?.done)
    const total = Number(payload?.total)
    if (!Number.isFinite(done) || !Number.isFinite(total) || total <= 0) return
    progress.value = { done: Math.min(done, total), total }
  }

  onMounted(async () => {
    let stop
    try {
      stop = await listen('search:upgrade', onProgress)
    } catch {
      // Without the events the bar stays hidden; the searches answer as they
      // do either way.
      return
    }
    if (unmounted) stop()
    else unlisten = stop
  })
  onBeforeUnmount(() => {
    unmounted = true
    unlisten?.()
  })

  return { progress }
}
