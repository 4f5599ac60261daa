import { watch } from 'vue'
import { notifications } from '../host/index.js'
import { useSessionStore } from '../stores/session.js'
import { useSettingsStore } from '../stores/settings.js'
import { PRODUCT_NAME } from '../lib/productName.js'

// A desktop notification each time a run ends (stops, loads and a blank
// session end one too), when the user has asked for them. A refused
// permission shows nothing and is asked again at the next end.
export function useRunNotification() {
  const session = useSessionStore()
  const settings = useSettingsStore()

  async function notify(title, body) {
    try {
      if (!notifications.permissionGranted()) {
        if ((await notifications.requestPermission()) !== 'granted') return
      }
      notifications.show(title, body)
    } catch (error) {
      console.error('[orvalt] notification:', error)
    }
  }

  watch(
    () => session.running,
    (running, wasRunning) => {
      if (!wasRunning || running || settings.settings.notificationsEnabled !== true) return
      // Taken now: the texts are those the run ended with, not whatever
      // holds once the permission has been answered.
      const title = session.sessionTitle ? `${PRODUCT_NAME} — ${session.sessionTitle}` : 'Session complete'
      const body = session.lastError ? `Error: ${session.lastError}` : 'Session finished.'
      notify(title, body)
    },
  )
}
