import { invoke } from '../host/index.js'

// Links leave the page only through the desktop's default handler; the page
// itself never navigates away. The native side accepts https and http only.
export function useExternalLinks() {
  async function openLink(url) {
    if (!url) return
    try {
      await invoke('open_url', { url })
    } catch (error) {
      console.error('[orvalt] open_url:', error)
    }
  }
  return { openLink }
}
