import { computed, ref, shallowRef, toValue, watch } from 'vue'
import { invoke } from '../host/index.js'
import { latestRequest } from '../lib/latestRequest.js'

// The hand-off files another tool leaves in the working folder's documents
// folder. They are listed when the composable is made and whenever the
// folder changes; nothing polls. Dismissed names stay hidden for the life of
// the page, whichever folder is chosen later.
export function useHandoffs(workingDir) {
  const detected = shallowRef([])
  const dismissed = ref(new Set())
  const visible = computed(() => detected.value.filter((name) => !dismissed.value.has(name)))

  // The listing of the newest folder wins over a slower one of an older
  // folder.
  const listing = latestRequest()
  async function refresh() {
    const dir = toValue(workingDir)
    if (!dir) {
      listing.cancel()
      detected.value = []
      return
    }
    await listing.run(
      async () => {
        try {
          const answer = await invoke('list_handoffs', { workingDir: dir })
          return Array.isArray(answer) ? answer.filter((name) => typeof name === 'string') : []
        } catch (error) {
          console.error('[orvalt] list_handoffs:', error)
          return []
        }
      },
      (names) => {
        detected.value = names
      },
    )
  }

  function dismiss(name) {
    if (dismissed.value.has(name)) return
    dismissed.value = new Set([...dismissed.value, name])
  }

  // Answers the file's text; a failure is passed on to the caller, who says
  // which file could not be read.
  async function readHandoff(name) {
    const text = await invoke('read_handoff', { workingDir: toValue(workingDir), filename: name })
    return typeof text === 'string' ? text : ''
  }

  watch(() => toValue(workingDir), refresh, { immediate: true })

  return { detected, visible, dismiss, readHandoff, refresh }
}
