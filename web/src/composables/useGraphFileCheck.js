import { onScopeDispose, ref, toValue, watch } from 'vue'
import { invoke } from '../host/index.js'
import { latestRequest } from '../lib/latestRequest.js'

export const GRAPH_CHECK_DELAY_MS = 400
export const GRAPH_MISSING_WARNING = 'File not found (will be created or linked later).'

// Warns while a project's graph file is missing under its working folder.
// It only warns: a graph that does not exist yet is a normal state. Every
// change of either text drops the answer still on its way, so a warning is
// never shown for a path that is no longer typed.
export function useGraphFileCheck(workingDir, graphPath) {
  const warning = ref('')
  let timer = null
  const latest = latestRequest()

  function cancelPending() {
    clearTimeout(timer)
    timer = null
    latest.cancel()
  }

  function check() {
    cancelPending()
    warning.value = ''
    const folder = toValue(workingDir).trim()
    const graph = toValue(graphPath).trim()
    if (!folder || !graph) return
    timer = setTimeout(() => {
      timer = null
      latest
        .run(
          () => invoke('file_exists', { path: `${folder}/${graph}` }),
          (exists) => {
            if (exists === false) warning.value = GRAPH_MISSING_WARNING
          },
        )
        .catch(() => {}) // an unanswered check is no reason to warn
    }, GRAPH_CHECK_DELAY_MS)
  }

  watch([() => toValue(workingDir), () => toValue(graphPath)], check, { immediate: true })
  onScopeDispose(cancelPending)

  return { warning }
}
