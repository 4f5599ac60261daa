import { computed, nextTick, onMounted, ref, watch } from 'vue'
import { afterFrameShown } from '../lib/afterFrameShown.js'
import { isSeparator } from '../lib/streamFilter.js'

// Following the newest atoms, and which cards are in the document.
//
// A session can hold 10,000 atoms and grow by 50 a second, so the stream
// renders only a window of the visible atoms around the view, and two spacers
// stand for the rest: the one above holds the height of every card before the
// window, the one below of every card after it. So the scroll bar's thumb
// tells where the view is in the whole session, and dragging it to the top
// reaches the oldest atom.
//
// A card's height is measured once it has been laid out and kept by atom id;
// a card never laid out is taken at the mean height of the measured cards of
// its kind. Every time the spacers change, whether the window moved or an
// estimate was corrected, the view is anchored on the first card it shows:
// that card stays where it was on the screen, so a correction above the view
// neither moves the cards under the user's eyes nor changes the distance to
// the bottom (the lock is released only by the user's own scrolling). WebKit
// has no scroll anchoring of its own.
//
// Near the bottom the window always reaches the newest card, so there is no
// spacer below it and "scroll to the bottom" and "60 px from the bottom" are
// measured on real cards. Arriving atoms widen the window instead of sliding
// it, so a batch is a pure append for both Vue and the layout; the window is
// cut back above the view only once it holds EXCESS_PX more than it needs,
// once in many batches, and the cut replaces measured cards by their exact
// height.
//
// A list that starts afresh (a session opened) paints first only as many of
// its newest cards as fill the view, and the window is widened above them
// once that frame is on the screen: opening a session costs the layout of
// what is seen, and the cards added after it are out of sight.

// Gap between two rows of the stream (the container's rule).
const GAP_PX = 4
// Beyond the view on each side, what the window holds once placed; it is
// placed again when it holds less than REFILL_PX on a side, or more than
// EXCESS_PX. A view flung a few hundred pixels a frame then gets a few
// hundred pixels of cards each frame, rather than twice as many every other
// frame.
const OVERSCAN_PX = 1000
const REFILL_PX = 850
const EXCESS_PX = 3000
// A row's height before any card of its kind has been measured.
const DEFAULT_ROW_PX = 48
// The fewest pixels a row takes: a separator and the gap to the next one. A
// fresh list's first cards are as many as would fill the view with rows that
// short, and a few more; FIRST_CARDS before the view has a size.
const MIN_ROW_PX = 25
// How far the mean height of a kind may move before the rows estimated by it
// are placed again: a tenth of a pixel is some hundred pixels over the
// thousands of rows of a long session.
const MEAN_DRIFT_PX = 0.1
const FIRST_CARDS = 40
export const UNLOCK_DISTANCE_PX = 60

// Heights of the rows of the stream, measured or estimated, and where each
// visible position starts. A card is drawn differently in focus mode (notes
// shut to their first line), so every height is kept per mode.
function createRowHeights(focusMode) {
  // `used` holds the means the offsets were last built from, per kind and
  // for all kinds (under null).
  const mode = () => ({ measured: new Map(), kinds: new Map(), sum: 0, count: 0, used: new Map() })
  const modes = { focus: mode(), raw: mode() }
  const current = () => (focusMode() ? modes.focus : modes.raw)
  const kindOf = (atom) => (isSeparator(atom) ? 'separator' : atom.atomType)
  let offsets = new Float64Array(1)
  let valid = 0
  let source = null

  const meanOf = (heights, key) => {
    const kind = heights.kinds.get(key)
    if (kind) return kind.sum / kind.count
    return heights.count > 0 ? heights.sum / heights.count : DEFAULT_ROW_PX
  }

  function estimate(heights, atom) {
    const known = heights.measured.get(atom.id)
    if (known !== undefined) return known
    const key = kindOf(atom)
    let mean = heights.used.get(key)
    if (mean === undefined) heights.used.set(key, (mean = meanOf(heights, key)))
    return mean
  }

  // Whether the estimates have moved from those the offsets hold by enough
  // to matter over thousands of rows.
  function meansMoved(heights) {
    for (const [key, mean] of heights.used) {
      if (Math.abs(meanOf(heights, key) - mean) >= MEAN_DRIFT_PX) return true
    }
    return false
  }

  return {
    // Records the height of the row at visible position `position`; answers
    // whether it differs from what was used. The offsets are built again
    // from that row on, and from the top only once the estimates of the
    // rows never measured have moved: a batch then costs the rows it adds,
    // not the whole session.
    record(atom, height, position) {
      const heights = current()
      const before = heights.measured.get(atom.id)
      if (before !== undefined && Math.abs(before - height) < 0.5) return false
      const key = kindOf(atom)
      let kind = heights.kinds.get(key)
      if (!kind) heights.kinds.set(key, (kind = { sum: 0, count: 0 }))
      if (before === undefined) {
        kind.count += 1
        heights.count += 1
      } else {
        kind.sum -= before
        heights.sum -= before
      }
      kind.sum += height
      heights.sum += height
      heights.measured.set(atom.id, height)
      valid = meansMoved(heights) ? 0 : Math.min(valid, position)
      return true
    },
    // Lets the measured rows go; the means of their kinds stay, as the
    // estimate for the next list.
    forget() {
      modes.focus.measured.clear()
      modes.raw.measured.clear()
      valid = 0
    },
    // Where position k of the list starts, for k in 0..length; built again
    // only from the first position whose height changed.
    offsets(list, indices, length) {
      if (indices !== source) {
        source = indices
        valid = 0
      }
      if (offsets.length < length + 1) {
        const grown = new Float64Array(Math.max(length + 1, offsets.length * 2))
        grown.set(offsets.subarray(0, valid + 1))
        offsets = grown
      }
      const heights = current()
      if (valid === 0) heights.used.clear()
      for (let k = Math.min(valid, length); k < length; k += 1)
        offsets[k + 1] = offsets[k] + estimate(heights, list[indices[k]])
      valid = length
      return offsets
    },
  }
}

// The first position whose row ends below `y`.
function positionAt(offsets, length, y) {
  let low = 0
  let high = length
  while (low < high) {
    const mid = (low + high) >> 1
    if (offsets[mid + 1] > y) high = mid
    else low = mid + 1
  }
  return low
}

// `visible` holds the positions of the visible atoms ({ indices, count });
// `atoms` reads the list they point into. `topSpacer` and `bottomSpacer` are
// the container's spacer elements, before and after the cards.
export function useStreamWindow({ container, topSpacer, bottomSpacer, visible, atoms, focusMode, session }) {
  const heights = createRowHeights(focusMode)
  const start = ref(0)
  const end = ref(0)

  // Read on every change of the list, so a replaced atom reaches its card;
  // the cost is the window's size, not the session's. A batch of hidden
  // atoms gives back the same array, so the stream does not redraw for it.
  const rendered = computed((previous) => {
    const list = atoms()
    const { indices, count } = visible.value
    const shown = []
    for (let k = start.value; k < Math.min(end.value, count); k += 1) shown.push(list[indices[k]])
    const same =
      previous !== undefined && previous.length === shown.length && shown.every((atom, k) => atom === previous[k])
    return same ? previous : shown
  })

  const following = () => !focusMode() || session.scrollLocked

  // The first position the spacer above was last sized for, and its height.
  let spacedFrom = -1
  let spacedTop = 0
  // A fresh list keeps its first window until that frame is shown.
  let settling = false
  let lists = 0
  // The card the view is anchored on while the window changes: it is put
  // back where it was on the screen once the change is laid out.
  let anchor = null
  let jumpPending = false
  let syncQueued = false
  // Atoms arrived since the window was last synced.
  let arrived = false

  const offsetsNow = () => {
    const { indices, count } = visible.value
    return heights.offsets(atoms(), indices, count)
  }

  // The first rendered card in the view, and where it is on the screen;
  // none when the view shows only a spacer (the thumb was dragged away).
  function findAnchor() {
    const el = container.value
    if (!el || el.clientHeight === 0) return null
    const view = el.getBoundingClientRect()
    for (
      let row = topSpacer.value?.nextElementSibling;
      row && row !== bottomSpacer.value;
      row = row.nextElementSibling
    ) {
      const box = row.getBoundingClientRect()
      if (box.top >= view.bottom) return null
      if (box.bottom > view.top) return { row, top: box.top - view.top }
    }
    return null
  }

  // The rendered row of a visible position.
  function rowAt(position) {
    let k = start.value
    for (
      let row = topSpacer.value?.nextElementSibling;
      row && row !== bottomSpacer.value;
      row = row.nextElementSibling, k += 1
    ) {
      if (k === position) return row
    }
    return null
  }

  // Writes a spacer's height only when it changed: a write makes the engine
  // lay the stream out again.
  function setSpacer(spacer, height) {
    const display = height > 0 ? '' : 'none'
    if (spacer.style.display !== display) spacer.style.display = display
    if (spacer.style.height !== `${height}px`) spacer.style.height = `${height}px`
  }

  // Sizes the spacers for the window from the heights known now. The one
  // above keeps its height while the window keeps its first card: what a
  // new measurement teaches about the cards above it is used when the window
  // next moves, so a batch that arrives does not make the engine lay the
  // stream out twice. Whole pixels, so that the estimates leave no fractions
  // in the layout.
  function sizeSpacers(above, below) {
    const { count } = visible.value
    const offsets = offsetsNow()
    const first = Math.min(start.value, count)
    const last = Math.min(end.value, count)
    const top = first === spacedFrom ? spacedTop : Math.round(offsets[first])
    spacedFrom = first
    spacedTop = top
    setSpacer(above, top)
    setSpacer(below, Math.round(offsets[count] - offsets[last]))
  }

  // Sets the spacers, measures the rendered cards and anchors the view. The
  // spacers are sized before anything is read, so that the engine lays the
  // stream out once for the change. They are sized again once the cards are
  // measured, which writes only when the measurements moved the estimates of
  // the cards outside the window.
  function sync() {
    const el = container.value
    const above = topSpacer.value
    const below = bottomSpacer.value
    if (!el || !above || !below) return
    // A jump to the bottom places the view itself. The user may have
    // scrolled away, releasing the lock, before the render.
    const jumping = jumpPending && following()
    jumpPending = false
    // With no card held from before the change, the card in the view is
    // held across the spacer above, when the window's first card moved.
    const { count } = visible.value
    const moving = Math.min(start.value, count) !== spacedFrom
    const held = jumping ? null : (anchor ?? (moving ? findAnchor() : null))
    anchor = null
    sizeSpacers(above, below)
    if (el.clientHeight === 0) return
    const shown = rendered.value
    let k = 0
    for (let row = above.nextElementSibling; row && row !== below && k < shown.length; row = row.nextElementSibling) {
      if (row.dataset.atomId !== shown[k].id) continue
      const height = row.getBoundingClientRect().height
      if (height > 0) heights.record(shown[k], height + GAP_PX, start.value + k)
      k += 1
    }
    if (moving) spacedFrom = -1
    sizeSpacers(above, below)
    if (jumping) {
      el.scrollTop = el.scrollHeight
      return
    }
    if (held?.edge) {
      el.scrollTop = held.edge === 'top' ? 0 : el.scrollHeight
      return
    }
    // A window placed away from every rendered card is anchored on the row
    // the view was meant to start with.
    const row = held && (held.row ?? rowAt(held.position))
    if (row?.isConnected) {
      const moved = row.getBoundingClientRect().top - el.getBoundingClientRect().top - held.top
      if (moved !== 0) el.scrollTop += moved
    }
  }

  function queueSync() {
    if (syncQueued) return
    syncQueued = true
    nextTick(() => {
      syncQueued = false
      sync()
      // Arrivals widen the window; once they are laid out it is placed
      // again, as a scroll would, so that a window no scroll event reaches
      // (a view at rest far up, or one following faster than the events
      // come) is still cut back and does not grow with the run.
      if (arrived) {
        arrived = false
        placeAroundView()
      }
    })
  }

  // A window reaching the newest card and holding `span` pixels above the
  // bottom of the list.
  function placeAtTail(span) {
    const { count } = visible.value
    const offsets = offsetsNow()
    start.value = Math.max(0, positionAt(offsets, count, offsets[count] - span) - 1)
    end.value = count
  }

  // Places the window around the view, when it no longer covers the view
  // with REFILL_PX on each side or holds far more than it needs.
  function placeAroundView() {
    const el = container.value
    if (!el || el.clientHeight === 0 || settling) return
    const { count } = visible.value
    const offsets = offsetsNow()
    const first = Math.min(start.value, count)
    const last = Math.min(end.value, count)
    // Where the view starts in the list, measured from the first rendered
    // card, which sits at its own position whatever the spacer above holds.
    const firstCard = topSpacer.value?.nextElementSibling
    const viewTop =
      firstCard && firstCard !== bottomSpacer.value && first < count
        ? offsets[first] + el.getBoundingClientRect().top - firstCard.getBoundingClientRect().top
        : el.scrollTop
    const viewBottom = viewTop + el.clientHeight
    const spareAbove = first === 0 ? Infinity : viewTop - offsets[first]
    const spareBelow = last === count ? Infinity : offsets[last] - viewBottom
    const heldAbove = viewTop - offsets[first]
    const heldBelow = offsets[last] - viewBottom
    if (spareAbove >= REFILL_PX && spareBelow >= REFILL_PX && heldAbove <= EXCESS_PX && heldBelow <= EXCESS_PX) return
    const from = positionAt(offsets, count, viewTop - OVERSCAN_PX)
    let to = positionAt(offsets, count, viewBottom + OVERSCAN_PX) + 1
    // Near the bottom the window reaches the newest card.
    if (offsets[count] - offsets[Math.min(to, count)] < OVERSCAN_PX) to = count
    if (from === start.value && Math.min(to, count) === end.value) return
    // A thumb dragged to an end of the bar stays at that end; elsewhere the
    // view keeps the card it shows, or, when it shows only a spacer, starts
    // with the row it was meant to.
    const seen = positionAt(offsets, count, viewTop)
    if (el.scrollTop <= 0) anchor = { edge: 'top' }
    else if (el.scrollHeight - el.scrollTop - el.clientHeight < 1) anchor = { edge: 'bottom' }
    else anchor = findAnchor() ?? { position: seen, top: Math.round(offsets[seen] - viewTop) }
    start.value = from
    end.value = Math.min(to, count)
    queueSync()
  }

  function jumpToBottom() {
    const { count } = visible.value
    if (end.value < count) {
      if (container.value?.clientHeight > 0) placeAtTail(container.value.clientHeight + OVERSCAN_PX)
      else placeAtTail(FIRST_CARDS * DEFAULT_ROW_PX)
    }
    jumpPending = true
    anchor = null
    queueSync()
    return nextTick()
  }

  function startList(count) {
    const height = container.value?.clientHeight ?? 0
    const first = height > 0 ? Math.ceil(height / MIN_ROW_PX) + 4 : FIRST_CARDS
    start.value = Math.max(0, count - first)
    end.value = count
    spacedFrom = -1
    settling = true
    const list = ++lists
    afterFrameShown(() => {
      if (list !== lists) return
      settling = false
      placeAroundView()
    })
  }

  // What the last list was, to tell arrivals from a switch of mode and
  // from another list.
  let last = { count: 0, firstId: null, lastId: null, focus: focusMode() }
  const idAt = (k) => atoms()[visible.value.indices[k]]?.id

  function listChanged() {
    const { count } = visible.value
    const previous = last.count
    const grown = previous > 0 && count >= previous && idAt(0) === last.firstId && idAt(previous - 1) === last.lastId
    const switched = !grown && previous > 0 && count > 0 && focusMode() !== last.focus
    last = {
      count,
      firstId: count > 0 ? idAt(0) : null,
      lastId: count > 0 ? idAt(count - 1) : null,
      focus: focusMode(),
    }
    if (grown) {
      // Arrivals: a window that reached the old end reaches the new one.
      if (end.value >= previous) end.value = count
      arrived = true
    } else if (switched && !following()) {
      // The same atoms under the other mode: the window is placed again
      // around the card the view was anchored on, if it is still shown.
      const held = findAnchor()
      const id = held?.row.dataset.atomId
      let at = -1
      for (let k = 0; id !== undefined && k < count; k += 1) {
        if (idAt(k) === id) {
          at = k
          break
        }
      }
      if (at < 0) startList(count)
      else {
        const span = Math.ceil(((container.value?.clientHeight ?? 0) + OVERSCAN_PX) / MIN_ROW_PX)
        start.value = Math.max(0, at - span)
        end.value = Math.min(count, at + span)
        spacedFrom = -1
        anchor = held
      }
    } else {
      // A fresh list (a loaded or restarted session) starts from its
      // newest cards; heights of the last one are let go.
      if (!switched) heights.forget()
      startList(count)
    }
    queueSync()
    return count !== previous
  }

  if (visible.value.count > 0) listChanged()
  watch(
    () => visible.value,
    () => {
      if (listChanged() && following()) jumpToBottom()
    },
  )

  onMounted(() => {
    queueSync()
    if (following()) jumpToBottom()
  })

  function onScroll() {
    const el = container.value
    if (!el) return
    // Only focus mode lets the user leave the bottom; outside it the view
    // follows every change, however far up the user has scrolled.
    if (focusMode() && session.scrollLocked) {
      const distance = el.scrollHeight - el.scrollTop - el.clientHeight
      if (distance >= UNLOCK_DISTANCE_PX) session.setScrollLocked(false)
    }
    placeAroundView()
  }

  function followNewest() {
    session.setScrollLocked(true)
    return jumpToBottom()
  }

  return { rendered, onScroll, followNewest }
}
