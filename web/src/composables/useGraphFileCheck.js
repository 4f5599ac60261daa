import { onScopeDispose, ref, toValue, watch } from 'vue'
import { invoke } from '../host/index.js'

export const GRAPH_CHECK_DELAY_MS = 400
export const GRAPH_MISSING_WARNING = 'File not found (will be created or linked later).'

// Warns while a project's graph file is missing under its working folder.
// It only warns: a graph that does not exist yet is a normal state. Every
// change of either text drops the answer still on its way, so a warning is
// never shown for a path that is no longer typed.
export function useGraphFileCheck(workingDir, graphPath) {
  const warning = ref('')
  let timer = null
  let generation = 0

  function cancelPending() {
    clearTimeout(timer)
    timer = null
    generation += 1
  }

  function check() {
    cancelPending()
    warning.value = ''
    const folder = toValue(workingDir).trim()
    const graph = toValue(graphPath).trim()
    if (!folder || !graph) return
    const asked = generation
    timer = setTimeout(async () => {
      timer = null
      let exists
      try {
        exists = await invoke('file_exists', { path: `${folder}/${graph}` })
      } catch {
        return // an unanswered check is no reason to warn
      }
      if (asked === generation && exists === false) warning.value = GRAPH_MISSING_WARNING
    }, GRAPH_CHECK_DELAY_MS)
  }

  watch([() => toValue(workingDir), () => toValue(graphPath)], check, { immediate: true })
  onScopeDispose(cancelPending)

  return { warning }
}
