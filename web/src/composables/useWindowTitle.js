import { watch } from 'vue'
import { setTitle } from '../host/index.js'
import { PRODUCT_NAME } from '../lib/productName.js'
import { useSessionStore } from '../stores/session.js'

export function windowTitle(sessionTitle, running) {
  if (!sessionTitle) return PRODUCT_NAME
  return `${running ? '▶ ' : ''}${sessionTitle} — ${PRODUCT_NAME}`
}

// The window's title follows the session's title and whether it runs.
export function useWindowTitle() {
  const session = useSessionStore()
  watch(
    [() => session.sessionTitle, () => session.running],
    ([title, running]) => {
      Promise.resolve()
        .then(() => setTitle(windowTitle(title, running)))
        .catch((error) => console.error('[orvalt] setTitle:', error))
    },
    { immediate: true },
  )
}
