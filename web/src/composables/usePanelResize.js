import { ref } from 'vue'

const SIDES = {
  left: { key: 'orvalt:leftWidth', fallback: 220, min: 120, max: 450, direction: 1 },
  right: { key: 'orvalt:rightWidth', fallback: 300, min: 150, max: 600, direction: -1 },
}

// A stored width is taken as it stands; the bounds apply only while dragging.
// An empty or non-numeric value counts as absent.
function readWidth(side) {
  const stored = localStorage.getItem(SIDES[side].key)
  const value = stored === null || stored.trim() === '' ? NaN : Number.parseInt(stored, 10)
  return Number.isFinite(value) ? value : SIDES[side].fallback
}

function clamp(value, min, max) {
  return Math.min(max, Math.max(min, value))
}

// The widths of the two side panels and the drag of their handles.
export function usePanelResize() {
  const widths = { left: ref(readWidth('left')), right: ref(readWidth('right')) }
  let drag = null

  function onMove(event) {
    if (!drag) return
    const side = SIDES[drag.side]
    const delta = event.clientX - drag.startX
    const width = clamp(drag.startWidth + side.direction * delta, side.min, side.max)
    widths[drag.side].value = width
    localStorage.setItem(side.key, String(width))
  }

  function onUp() {
    drag = null
    document.removeEventListener('pointermove', onMove)
    document.removeEventListener('pointerup', onUp)
    document.body.style.cursor = ''
    document.body.style.userSelect = ''
  }

  function startDrag(side, event) {
    event.preventDefault()
    drag = { side, startX: event.clientX, startWidth: widths[side].value }
    document.addEventListener('pointermove', onMove)
    document.addEventListener('pointerup', onUp)
    document.body.style.cursor = 'col-resize'
    document.body.style.userSelect = 'none'
  }

  return { leftWidth: widths.left, rightWidth: widths.right, startDrag }
}
