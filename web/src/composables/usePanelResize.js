import { computed, getCurrentScope, onScopeDispose, ref } from 'vue'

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

// The two drag handles between the panels and the centre.
const HANDLES_WIDTH = 8

// The widths the side panels are drawn at in a window `windowWidth` wide,
// given the widths the user chose. The centre keeps at least half of the
// window: while the chosen widths leave it less, both panels shrink by the
// same factor, neither below its minimum (nor below a chosen width already
// under it), and one that reaches its minimum leaves the rest to the other.
// Narrower than the two minimums allow, the panels stay at their minimums.
export function fitPanelWidths(windowWidth, left, right) {
  const room = Math.floor(windowWidth / 2) - HANDLES_WIDTH
  if (left + right <= room) return { left, right }
  const minLeft = Math.min(left, SIDES.left.min)
  const minRight = Math.min(right, SIDES.right.min)
  if (minLeft + minRight >= room) return { left: minLeft, right: minRight }
  const factor = room / (left + right)
  let shownLeft = Math.max(minLeft, Math.floor(left * factor))
  let shownRight = Math.max(minRight, Math.floor(right * factor))
  if (shownLeft === minLeft) shownRight = Math.max(minRight, room - shownLeft)
  else if (shownRight === minRight) shownLeft = Math.max(minLeft, room - shownRight)
  return { left: shownLeft, right: shownRight }
}

// The widths of the two side panels and the drag of their handles.
// `leftWidth` and `rightWidth` are the widths the user chose, which a drag
// changes and stores; `leftShown` and `rightShown` are those the panels are
// drawn at, which give way to a narrow window and come back as it grows.
export function usePanelResize() {
  const widths = { left: ref(readWidth('left')), right: ref(readWidth('right')) }
  const windowWidth = ref(window.innerWidth)
  const shown = computed(() => fitPanelWidths(windowWidth.value, widths.left.value, widths.right.value))
  const onResize = () => (windowWidth.value = window.innerWidth)
  window.addEventListener('resize', onResize)
  if (getCurrentScope()) onScopeDispose(() => window.removeEventListener('resize', onResize))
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

  return {
    leftWidth: widths.left,
    rightWidth: widths.right,
    leftShown: computed(() => shown.value.left),
    rightShown: computed(() => shown.value.right),
    startDrag,
  }
}
