import { beforeEach, describe, expect, it } from 'vitest'
import { fitPanelWidths, usePanelResize } from './usePanelResize.js'

function pointer(type, clientX) {
  const event = new MouseEvent(type, { clientX, bubbles: true, cancelable: true })
  return event
}

function drag(panels, side, fromX, toX) {
  panels.startDrag(side, pointer('pointerdown', fromX))
  document.dispatchEvent(pointer('pointermove', toX))
  document.dispatchEvent(pointer('pointerup', toX))
}

describe('usePanelResize', () => {
  beforeEach(() => localStorage.clear())

  it('starts at 220 and 300 with nothing stored, and takes stored widths as they stand', () => {
    let panels = usePanelResize()
    expect([panels.leftWidth.value, panels.rightWidth.value]).toEqual([220, 300])

    localStorage.setItem('orvalt:leftWidth', '700')
    localStorage.setItem('orvalt:rightWidth', '')
    panels = usePanelResize()
    expect([panels.leftWidth.value, panels.rightWidth.value]).toEqual([700, 300])
    localStorage.setItem('orvalt:leftWidth', 'wide')
    expect(usePanelResize().leftWidth.value).toBe(220)
  })

  it.each([
    ['left', 220, 500, 450],
    ['left', 220, -300, 120],
    ['left', 700, 0, 450],
    ['right', 300, -100, 400],
    ['right', 300, -400, 600],
    ['right', 300, 200, 150],
  ])('dragging %s from %i by %i gives %i', (side, start, delta, expected) => {
    localStorage.setItem(side === 'left' ? 'orvalt:leftWidth' : 'orvalt:rightWidth', String(start))
    const panels = usePanelResize()
    drag(panels, side, 500, 500 + delta)
    const width = side === 'left' ? panels.leftWidth : panels.rightWidth
    expect(width.value).toBe(expected)
    expect(localStorage.getItem(side === 'left' ? 'orvalt:leftWidth' : 'orvalt:rightWidth')).toBe(String(expected))
  })

  it('sets the drag cursor while dragging and restores everything on release', () => {
    const panels = usePanelResize()
    const press = pointer('pointerdown', 100)
    panels.startDrag('left', press)
    expect(press.defaultPrevented).toBe(true)
    expect(document.body.style.cursor).toBe('col-resize')
    expect(document.body.style.userSelect).toBe('none')

    document.dispatchEvent(pointer('pointerup', 100))
    expect(document.body.style.cursor).toBe('')
    expect(document.body.style.userSelect).toBe('')
    document.dispatchEvent(pointer('pointermove', 400))
    expect(panels.leftWidth.value).toBe(220)
  })
})

describe('fitPanelWidths', () => {
  it.each([
    // window, chosen left and right, drawn left and right
    [1200, 220, 300, 220, 300],
    [1056, 220, 300, 220, 300],
    [900, 220, 300, 187, 255],
    [800, 220, 300, 165, 226],
    [1200, 450, 600, 253, 338],
    // One at its minimum leaves the rest of the room to the other.
    [900, 130, 600, 120, 322],
    [800, 450, 160, 242, 150],
    // Narrower than both minimums: the minimums.
    [500, 220, 300, 120, 150],
    // A chosen width already under its minimum is not raised.
    [800, 60, 600, 60, 332],
  ])('at %i wide draws %i + %i as %i + %i', (windowWidth, left, right, shownLeft, shownRight) => {
    const shown = fitPanelWidths(windowWidth, left, right)
    expect(shown).toEqual({ left: shownLeft, right: shownRight })
    if (shown.left !== left || shown.right !== right) {
      // Given way: the centre has half the window, or the panels are at their floor.
      const atFloor = shown.left === Math.min(left, 120) && shown.right === Math.min(right, 150)
      expect(atFloor || windowWidth - 8 - shown.left - shown.right >= windowWidth / 2).toBe(true)
    }
  })

  it('follows the window without touching the chosen widths, which come back as it grows', () => {
    localStorage.setItem('orvalt:leftWidth', '300')
    const panels = usePanelResize()
    const resize = (width) => {
      window.innerWidth = width
      window.dispatchEvent(new Event('resize'))
    }
    try {
      resize(800)
      expect([panels.leftShown.value, panels.rightShown.value]).toEqual([196, 196])
      expect([panels.leftWidth.value, panels.rightWidth.value]).toEqual([300, 300])
      drag(panels, 'right', 500, 450)
      expect(panels.rightWidth.value).toBe(350)
      expect(localStorage.getItem('orvalt:rightWidth')).toBe('350')
      resize(1400)
      expect([panels.leftShown.value, panels.rightShown.value]).toEqual([300, 350])
      expect(localStorage.getItem('orvalt:leftWidth')).toBe('300')
    } finally {
      resize(1024)
    }
  })
})
