import { ref } from 'vue'
import { invoke } from '../host/index.js'

// The folders in which runs were started, as the settings dialog lists them.
// Forgetting one takes effect on the native side at once; no Cancel undoes it.
export function useTrustedDirs() {
  const dirs = ref([])

  async function fetchDirs() {
    try {
      dirs.value = (await invoke('get_trusted_dirs')) ?? []
    } catch (error) {
      console.error('[orvalt] get_trusted_dirs:', error)
    }
  }

  // The row goes only once the command has answered, so a failure leaves it.
  async function forget(dir) {
    try {
      await invoke('remove_trusted_dir', { dir })
      dirs.value = dirs.value.filter((member) => member !== dir)
    } catch (error) {
      console.error('[orvalt] remove_trusted_dir:', error)
    }
  }

  return { dirs, fetchDirs, forget }
}
