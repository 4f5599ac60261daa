import { onBeforeUnmount, onMounted } from 'vue'

export const SPLASH_REMOVE_DELAY_MS = 260

// The splash covers the page until start-up is done, then fades out and
// leaves the document.
function dismissSplash() {
  const splash = document.getElementById('orvalt-splash')
  if (!splash) return
  splash.classList.add('fade-out')
  setTimeout(() => splash.remove(), SPLASH_REMOVE_DELAY_MS)
}

// Runs the page's start-up once it is mounted: `run` does the steps in its
// own order and calls `installKeys` where the key handler belongs among them.
// Whatever fails on the way, the splash goes, so the window is never left
// covered. The key handler lasts as long as the page.
export function usePageStartup(onKeydown, run) {
  let installed = false
  function installKeys() {
    if (installed) return
    installed = true
    window.addEventListener('keydown', onKeydown)
  }

  onMounted(async () => {
    try {
      await run(installKeys)
    } catch (error) {
      console.error('[orvalt] start-up:', error)
    } finally {
      dismissSplash()
    }
  })
  onBeforeUnmount(() => {
    if (installed) window.removeEventListener('keydown', onKeydown)
  })
}
