import { getCurrentScope, onScopeDispose, ref } from 'vue'
import { onFileDrop } from '../host/index.js'

// Files dragged over the window: `dragging` while a drag is over it, and the
// dropped paths handed to `onDrop`. The subscriptions are made by `subscribe`
// (the page decides when in its start-up) and last as long as the page.
export function useWindowDrops(onDrop) {
  const dragging = ref(false)
  let stop = null
  let disposed = false

  async function subscribe() {
    if (stop) return
    const end = await onFileDrop({
      enter: () => {
        dragging.value = true
      },
      leave: () => {
        dragging.value = false
      },
      drop: (paths) => {
        dragging.value = false
        onDrop(paths)
      },
    })
    if (disposed) end()
    else stop = end
  }

  if (getCurrentScope())
    onScopeDispose(() => {
      disposed = true
      stop?.()
      stop = null
    })
  return { dragging, subscribe }
}
