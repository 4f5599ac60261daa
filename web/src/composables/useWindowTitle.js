import { watch } from 'vue'
import { setTitle } from '../host/index.js'
import { useSessionStore } from '../stores/session.js'

export const APP_NAME = 'Orvalt Maresque'

export function windowTitle(sessionTitle, running) {
  if (!sessionTitle) return APP_NAME
  return `${running ? '▶ ' : ''}${sessionTitle} — ${APP_NAME}`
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
