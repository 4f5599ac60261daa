import { beforeEach, describe, expect, it } from 'vitest'
import { usePanelResize } from './usePanelResize.js'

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
