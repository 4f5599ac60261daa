import { computed, nextTick, onMounted, ref, watch } from 'vue'
import { afterFrameShown } from './afterFrameShown.js'

// Following the newest atoms, and which cards are in the document.
//
// A session can hold 10,000 atoms and grow by 50 a second, so the stream
// renders only a tail window of the visible atoms: about TAIL_CARDS of the
// newest, growing upward by GROW_CARDS whenever the view nears the top of
// what is rendered. There are no spacers and no estimated heights: every
// pixel of the scroll height belongs to a real card, so "scroll to the
// bottom" and "60 px from the bottom" are measured on the real scroll height,
// and a card's size is exact the moment it is laid out. (Spacer-based virtual
// lists, and content-visibility with an intrinsic size, both put guessed
// heights into the scroll height, and the lock would then be released by the
// correction of a guess rather than by the user.)
//
// A list that starts afresh (a session opened) paints first only as many of
// its newest cards as fill the view, and the rest of the tail is added above
// them once that frame is on the screen: opening a session costs the layout
// of what is seen, and the cards added after it are out of sight.
//
// Arriving atoms widen the window instead of sliding it, so a batch is a pure
// append for both Vue and the layout, and the cards under the user's eyes
// stay put. Only a jump to the bottom cuts the window back, and only once it
// has outgrown its size by TRIM_SLACK cards, so the cut happens once in
// many batches rather than on every one.

// Enough cards to fill a tall window several times over (a card is at least
// 28 px high); each batch costs Vue a pass over the window, not the session.
const TAIL_CARDS = 100
// The fewest pixels a row of the stream takes: a separator and the gap to the
// next one. A fresh list's first cards are as many as would fill the view
// with rows that short, and a few more; FIRST_CARDS before the view has a size.
const MIN_ROW_PX = 25
const FIRST_CARDS = 40
const TRIM_SLACK = 60
const GROW_CARDS = 80
const GROW_MARGIN_PX = 400
export const UNLOCK_DISTANCE_PX = 60

// `visible` holds the positions of the visible atoms ({ indices, count });
// `atoms` reads the list they point into.
export function useStreamWindow({ container, visible, atoms, focusMode, session }) {
  const renderCount = ref(TAIL_CARDS)
  const hiddenAbove = computed(() => Math.max(0, visible.value.count - renderCount.value))
  // Read on every change of the list, so a replaced atom reaches its card;
  // the cost is the window's size, not the session's. A batch of hidden
  // atoms gives back the same array, so the stream does not redraw for it.
  const rendered = computed((previous) => {
    const list = atoms()
    const { indices, count } = visible.value
    const shown = []
    for (let k = hiddenAbove.value; k < count; k += 1) shown.push(list[indices[k]])
    const same = previous !== undefined && previous.length === shown.length && shown.every((atom, k) => atom === previous[k])
    return same ? previous : shown
  })

  const following = () => !focusMode() || session.scrollLocked

  // Bumped by every jump to the bottom, so a growth that was waiting for its
  // render does not pull the view back up afterwards.
  let jumps = 0
  let growing = false
  // Bumped by every fresh list, so a widening meant for the last one is dropped.
  let lists = 0

  // Renders `count` more cards above the others and keeps the same cards in
  // view (WebKit has no scroll anchoring). Answers the height they added, or
  // null when a jump to the bottom came first and placed the view itself.
  async function addAbove(count) {
    const el = container.value
    if (!el) return null
    const jumpsBefore = jumps
    const heightBefore = el.scrollHeight
    const topBefore = el.scrollTop
    renderCount.value += count
    await nextTick()
    if (jumps !== jumpsBefore) return null
    const grown = el.scrollHeight - heightBefore
    el.scrollTop = topBefore + grown
    return grown
  }

  // Grows until the view is clear of the top edge, so a run of very short
  // cards cannot leave the user at the top with older ones out of reach.
  async function growUpward() {
    if (growing) return
    growing = true
    try {
      while (hiddenAbove.value > 0) {
        const grown = await addAbove(GROW_CARDS)
        const el = container.value
        if (grown === null || grown <= 0 || el.clientHeight === 0 || el.scrollTop >= GROW_MARGIN_PX) break
      }
    } finally {
      growing = false
    }
  }

  // The rest of the tail, once the frame that shows a fresh list's first
  // cards is on the screen.
  function widenAfterPaint() {
    const list = ++lists
    afterFrameShown(() => {
      if (list !== lists || growing || renderCount.value >= TAIL_CARDS || hiddenAbove.value === 0) return
      growing = true
      addAbove(TAIL_CARDS - renderCount.value).finally(() => (growing = false))
    })
  }

  async function jumpToBottom() {
    jumps += 1
    if (renderCount.value > TAIL_CARDS + TRIM_SLACK) renderCount.value = TAIL_CARDS
    await nextTick()
    const el = container.value
    // The user may have scrolled away, releasing the lock, before the render.
    if (!el || !following()) return
    el.scrollTop = el.scrollHeight
    // A tail of very short cards may not fill a tall view; without a scroll
    // bar the user could never reach the older ones.
    if (el.clientHeight > 0 && el.scrollTop < GROW_MARGIN_PX) growUpward()
  }

  watch(
    () => visible.value.count,
    (length, previous) => {
      // A fresh list (a loaded or restarted session) starts from its newest
      // cards.
      if (!previous) {
        const height = container.value?.clientHeight ?? 0
        renderCount.value = height > 0 ? Math.min(TAIL_CARDS, Math.ceil(height / MIN_ROW_PX) + 4) : FIRST_CARDS
        widenAfterPaint()
      } else if (length > previous) renderCount.value += length - previous
      if (following()) jumpToBottom()
    },
  )

  onMounted(() => {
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
    if (el.scrollTop < GROW_MARGIN_PX) growUpward()
  }

  function followNewest() {
    session.setScrollLocked(true)
    return jumpToBottom()
  }

  return { rendered, onScroll, followNewest }
}
