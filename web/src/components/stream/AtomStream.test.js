import { afterEach, beforeEach, describe, expect, it } from 'vitest'
import { createPinia, setActivePinia } from 'pinia'
import { flushPromises, mount } from '@vue/test-utils'
import { nextTick } from 'vue'
import { HOSTILE_LINE, usage } from '../../../fixtures/runs/index.js'
import { createFakeHost } from '../../host/fake.js'
import { useSessionStore } from '../../stores/session.js'
import { afterFrameShown } from '../../lib/afterFrameShown.js'
import AtomStream from './AtomStream.vue'
import { atom } from '../../testing/atomTestHelpers.js'

let store
let fake
beforeEach(() => {
  setActivePinia(createPinia())
  fake = createFakeHost()
  fake.install()
  store = useSessionStore()
})

const mounted = []
afterEach(() => {
  while (mounted.length) mounted.pop().unmount()
})

function mountStream(props = {}) {
  const wrapper = mount(AtomStream, { props: { focusMode: false, ...props }, attachTo: document.body })
  mounted.push(wrapper)
  return wrapper
}

const has = (wrapper, testid) => wrapper.find(`[data-testid="${testid}"]`).exists()
const text = (wrapper, testid) => wrapper.get(`[data-testid="${testid}"]`).text()
const separator = () => atom('UserReply', '\u0000separator', { collapsed: false })
const append = (...list) => {
  store.atoms = [...store.atoms, ...list]
}

// happy-dom lays nothing out: the scroll container gets fixed sizes, and
// scrollTop is whatever the stream or the test last set.
function sizeScroller(wrapper, { scrollHeight = 2000, clientHeight = 500 } = {}) {
  const el = wrapper.get('[data-testid="stream-scroll"]').element
  const height = typeof scrollHeight === 'function' ? scrollHeight : () => scrollHeight
  Object.defineProperty(el, 'scrollHeight', { configurable: true, get: height })
  Object.defineProperty(el, 'clientHeight', { configurable: true, get: () => clientHeight })
  return el
}

// Mounted, sized, and past the stream's first jump to the bottom.
async function mountSized(props, sizes) {
  const wrapper = mountStream(props)
  const el = sizeScroller(wrapper, sizes)
  await flushPromises()
  return { wrapper, el }
}

async function scrollTo(el, top) {
  el.scrollTop = top
  el.dispatchEvent(new Event('scroll'))
  await flushPromises()
}

describe('what the stream shows', () => {
  it('draws separators as rows and hides marked notes; focus mode hides file touches, diffs and tool calls', async () => {
    store.atoms = [
      atom('UserReply', 'prompt', { collapsed: false }),
      atom('FileTouch', 'a.js', { filePath: 'a.js', collapsed: false }),
      atom('Diff', '[]'),
      atom('ToolUse', 'Bash\n{}'),
      atom('AgentNote', '## PLAN:\n1. x'),
      atom('AgentNote', 'thinking'),
      separator(),
      atom('OrvaltEvent', 'PLAN\n1. x', { collapsed: false }),
    ]
    const wrapper = mountStream()
    const types = () =>
      wrapper
        .findAll('[data-testid="atom-card"], [data-testid="stream-separator"]')
        .map((el) => el.attributes('data-atom-type') ?? 'separator')
    expect(types()).toEqual(['UserReply', 'FileTouch', 'Diff', 'ToolUse', 'AgentNote', 'separator', 'OrvaltEvent'])
    await wrapper.setProps({ focusMode: true })
    expect(types()).toEqual(['UserReply', 'AgentNote', 'separator', 'OrvaltEvent'])
    await wrapper.setProps({ focusMode: false })
    expect(types()).toEqual(['UserReply', 'FileTouch', 'Diff', 'ToolUse', 'AgentNote', 'separator', 'OrvaltEvent'])
  })

  it('shows the error text unchanged at the end of the list', async () => {
    store.atoms = [atom('UserReply', 'prompt', { collapsed: false })]
    store.lastError = HOSTILE_LINE
    const wrapper = mountStream()
    const scroller = wrapper.get('[data-testid="stream-scroll"]').element
    const banner = wrapper.get('[data-testid="stream-error"]').element
    expect(scroller.lastElementChild).toBe(banner)
    expect(banner.textContent).toBe(HOSTILE_LINE)
    expect(banner.querySelector('img, script, b')).toBeNull()
    store.lastError = null
    await nextTick()
    expect(has(wrapper, 'stream-error')).toBe(false)
  })
})

describe('following the newest atoms', () => {
  it('outside focus mode jumps to the bottom on every visible change, however far up the view is', async () => {
    store.atoms = [atom('UserReply', 'one', { collapsed: false })]
    const { el } = await mountSized({ focusMode: false })
    store.scrollLocked = false
    await scrollTo(el, 100)
    expect(store.scrollLocked).toBe(false)
    append(atom('FileTouch', 'b.js', { filePath: 'b.js' }))
    await flushPromises()
    expect(el.scrollTop).toBe(2000)
  })

  it.each([
    [true, 59, true],
    [true, 60, false],
    // Outside focus mode the lock is never the user's to release.
    [false, 1500, true],
  ])('with focus mode %s, %d px above the bottom leaves the lock %s', async (focusMode, distance, locked) => {
    store.atoms = [atom('UserReply', 'one', { collapsed: false })]
    const { el } = await mountSized({ focusMode })
    expect(store.scrollLocked).toBe(true)
    await scrollTo(el, 2000 - 500 - distance)
    expect(store.scrollLocked).toBe(locked)
  })

  it('once released, leaves the view where it is, counts new atoms, does not relock at the bottom; the button locks and jumps', async () => {
    store.atoms = [atom('UserReply', 'one', { collapsed: false })]
    const { wrapper, el } = await mountSized({ focusMode: true })
    await scrollTo(el, 300)
    expect(store.scrollLocked).toBe(false)

    append(atom('AgentNote', 'two'))
    store.newCount = 3
    await flushPromises()
    expect(el.scrollTop).toBe(300)
    expect(text(wrapper, 'stream-new')).toBe('3 new ↓')

    await scrollTo(el, 1500)
    expect(store.scrollLocked).toBe(false)
    expect(has(wrapper, 'stream-new')).toBe(true)

    await wrapper.get('[data-testid="stream-new"]').trigger('click')
    await flushPromises()
    expect(store.scrollLocked).toBe(true)
    expect(store.newCount).toBe(0)
    expect(el.scrollTop).toBe(2000)
    expect(has(wrapper, 'stream-new')).toBe(false)
  })

  it('in focus mode with the lock kept, new atoms scroll to the bottom', async () => {
    store.atoms = [atom('UserReply', 'one', { collapsed: false })]
    const { wrapper, el } = await mountSized({ focusMode: true })
    await scrollTo(el, 1450)
    append(atom('AgentNote', 'two'))
    await flushPromises()
    expect(el.scrollTop).toBe(2000)
  })

  it('a change hidden by focus mode moves nothing', async () => {
    store.atoms = [atom('UserReply', 'one', { collapsed: false })]
    const { wrapper, el } = await mountSized({ focusMode: true })
    await scrollTo(el, 1450)
    append(atom('ToolUse', 'Bash\n{}'))
    await flushPromises()
    expect(el.scrollTop).toBe(1450)
  })
})

describe('a run through the store', () => {
  it('draws batches as the store appends them, and a toggle between batches reaches its card', async () => {
    fake.handle('run_orvalt', () => 'sess-run')
    fake.handle('save_local_atom', () => null)
    const wrapper = mountStream({ focusMode: false })
    await store.startSession('Build it', '/bin/claude', 'proj-1')
    await flushPromises()
    const tool = atom('ToolUse', 'Bash\n{\n  "command": "ls"\n}', { sessionId: 'sess-run' })
    fake.emit('atoms:batch', [tool, atom('AgentNote', 'PLAN:\n1. hidden', { sessionId: 'sess-run' })], 'sess-run')
    await flushPromises()
    const types = () => wrapper.findAll('[data-testid="atom-card"]').map((card) => card.attributes('data-atom-type'))
    expect(types()).toEqual(['UserReply', 'ToolUse'])

    // Both before the next render: the toggle replaces the atom in place and
    // the batch appends behind it.
    store.toggleCollapse(tool.id)
    fake.emit('atoms:batch', [atom('Error', 'boom', { sessionId: 'sess-run' })], 'sess-run')
    await flushPromises()
    expect(types()).toEqual(['UserReply', 'ToolUse', 'Error'])
    expect(wrapper.find(`[data-atom-id="${tool.id}"] [data-testid="tool-use-body"]`).exists()).toBe(true)
  })
})

// A layout for the stream's container, as the engine would make it: rows
// stacked in order with the container's 4 px gap (each spacer takes the gap
// on its far side from the cards), 8 px of padding above and 40 px below,
// every card as high as `heightOf` says, and a scroll top held between 0 and
// the last full view.
function layOut(wrapper, heightOf, clientHeight = 500) {
  const el = wrapper.get('[data-testid="stream-scroll"]').element
  let top = 0
  let cached = null
  // How often the rows were placed anew: a read after a change of the rows
  // or of a spacer makes the engine lay the stream out again.
  const layouts = { count: 0 }
  const rows = () => {
    const kids = [...el.children]
    const key = kids
      .map((row) => row.dataset.atomId ?? `${row.className}:${row.style.display}:${row.style.height}`)
      .join()
    if (cached?.key === key) return cached
    layouts.count += 1
    const placed = new Map()
    let y = 8
    let previous = null
    for (const row of el.children) {
      if (row.style.display === 'none') continue
      if (previous && !previous.classList.contains('is-above') && !row.classList.contains('is-below')) y += 4
      const height = row.classList.contains('stream-spacer')
        ? parseFloat(row.style.height) || 0
        : row.dataset.atomId
          ? heightOf(row.dataset.atomId)
          : 30
      placed.set(row, { top: y, height })
      y += height
      previous = row
    }
    cached = { key, placed, height: y + 40 }
    return cached
  }
  const scrollHeight = () => rows().height
  const clamp = (value) => Math.max(0, Math.min(value, scrollHeight() - clientHeight))
  Object.defineProperty(el, 'scrollHeight', { configurable: true, get: scrollHeight })
  Object.defineProperty(el, 'clientHeight', { configurable: true, get: () => clientHeight })
  // As in the engine, a scroll top that moves fires one scroll event later.
  let queued = false
  const moveTo = (value) => {
    const next = clamp(value)
    if (next === top) return
    top = next
    if (queued) return
    queued = true
    setTimeout(() => {
      queued = false
      el.dispatchEvent(new Event('scroll'))
    }, 0)
  }
  Object.defineProperty(el, 'scrollTop', { configurable: true, get: () => top, set: moveTo })
  const box = (y, height) => ({ top: y, bottom: y + height, height, left: 0, right: 600, width: 600, x: 0, y })
  el.getBoundingClientRect = () => box(0, clientHeight)
  const original = HTMLElement.prototype.getBoundingClientRect
  HTMLElement.prototype.getBoundingClientRect = function () {
    if (this.parentElement !== el) return original.call(this)
    const at = rows().placed.get(this)
    return at ? box(at.top - top, at.height) : box(0, 0)
  }
  restores.push(() => (HTMLElement.prototype.getBoundingClientRect = original))
  // The cards the view shows, each with its place on the screen.
  const inView = () =>
    [...rows().placed]
      .filter(([row, at]) => row.dataset.atomId && at.top + at.height > top && at.top < top + clientHeight)
      .map(([row, at]) => [row.dataset.atomId, at.top - top])
  return { el, inView, rows, layouts }
}

const restores = []
afterEach(() => {
  while (restores.length) restores.pop()()
})

const frameShown = () => new Promise((resolve) => afterFrameShown(resolve))

// Thousands of cards laid out in the test DOM: on a loaded machine a case can
// take several times its usual second, which is no fault of the stream.
describe('a long session', { timeout: 30_000 }, () => {
  const notes = (n) => Array.from({ length: n }, (_, i) => atom('AgentNote', `note ${i}`))
  // Heights far from any mean, so every estimate is wrong until measured.
  const heightTable = (list) => {
    const table = new Map(list.map((entry, i) => [entry.id, [20, 90, 34, 160, 28, 60, 240][i % 7]]))
    return (id) => table.get(id) ?? 30
  }
  const cards = (wrapper) => wrapper.findAll('[data-testid="atom-card"]')
  // The height of the session laid out with every card present.
  const fullHeight = (list, heightOf) =>
    8 + list.reduce((sum, entry) => sum + heightOf(entry.id), 0) + 4 * (list.length - 1) + 40

  async function openLong(count, props = {}) {
    const list = notes(count)
    const heightOf = heightTable(list)
    const wrapper = mountStream(props)
    const layout = layOut(wrapper, heightOf)
    await flushPromises()
    store.atoms = list
    await flushPromises()
    await frameShown()
    await flushPromises()
    return { wrapper, list, heightOf, ...layout }
  }

  async function scrollBy(el, step) {
    el.scrollTop += step
    el.dispatchEvent(new Event('scroll'))
    await flushPromises()
  }

  it('paints a session opened afresh from the cards that fill the view, then widens above them without moving them', async () => {
    const list = notes(1000)
    const wrapper = mountStream()
    const { el, inView } = layOut(wrapper, () => 30)
    await flushPromises()
    store.atoms = list
    await flushPromises()
    // 500 px of rows at least 25 px high, and four more.
    expect(cards(wrapper)).toHaveLength(24)
    expect(cards(wrapper).at(-1).text()).toContain('note 999')
    expect(el.scrollTop).toBe(el.scrollHeight - 500)
    const seen = inView()

    await frameShown()
    await flushPromises()
    expect(cards(wrapper).length).toBeGreaterThan(24)
    expect(cards(wrapper).length).toBeLessThan(200)
    expect(inView()).toEqual(seen)
    expect(el.scrollTop).toBe(el.scrollHeight - 500)
  })

  it('gives the scroll bar the height of the whole session; a thumb dropped anywhere shows the cards there, at the top the oldest', async () => {
    const { wrapper, el, list, heightOf, inView } = await openLong(2000)
    const exact = fullHeight(list, heightOf)
    expect(Math.abs(el.scrollHeight - exact) / exact).toBeLessThan(0.15)
    expect(cards(wrapper).length).toBeLessThan(200)
    const position = new Map(list.map((entry, i) => [entry.id, i]))
    const drop = async (top) => {
      el.scrollTop = top
      el.dispatchEvent(new Event('scroll'))
      await flushPromises()
      const shown = inView()
      // The view is full of cards, in order.
      const ids = shown.map(([id]) => position.get(id))
      expect(ids).toEqual(ids.map((_, k) => ids[0] + k))
      expect(shown[0][1]).toBeLessThanOrEqual(8)
      expect(cards(wrapper).length).toBeLessThan(200)
      return { first: ids[0], shown }
    }

    // From the newest cards to the middle of the session.
    const middle = await drop(el.scrollHeight / 2)
    expect(middle.first).toBeGreaterThan(800)
    expect(middle.first).toBeLessThan(1200)
    // To the top, and back down a quarter.
    expect((await drop(0)).shown[0]).toEqual([list[0].id, 8])
    const quarter = await drop(el.scrollHeight / 4)
    expect(quarter.first).toBeGreaterThan(300)
    expect(quarter.first).toBeLessThan(700)
  })

  it.each([
    ['newest to oldest', -400],
    ['oldest to newest', 400],
  ])(
    'scrolled %s in large steps: the view is never blank, and a card in view stays put while the heights above it are corrected',
    async (_, step) => {
      const { wrapper, el, list, heightOf, inView, rows } = await openLong(400, { focusMode: false })
      if (step > 0) await scrollTo(el, 0)
      const position = new Map(list.map((entry, i) => [entry.id, i]))
      for (let steps = 0; steps < 400; steps += 1) {
        const before = el.scrollTop
        el.scrollTop += step
        if (el.scrollTop === before) break
        // What the user sees once the wheel has moved the view...
        const seen = inView()
        el.dispatchEvent(new Event('scroll'))
        await flushPromises()
        // ...is still there once the stream has placed its window, and the
        // cards fill the view.
        expect(inView()).toEqual(expect.arrayContaining(seen))
        const ids = inView().map(([id]) => position.get(id))
        expect(ids).toEqual(ids.map((_, k) => ids[0] + k))
        const { placed } = rows()
        const shown = [...placed].filter(([row]) => row.dataset.atomId).map(([, at]) => at)
        expect(ids[0] === 0 || shown[0].top <= el.scrollTop).toBe(true)
        expect(ids.at(-1) === list.length - 1 || shown.at(-1).top + shown.at(-1).height >= el.scrollTop + 500).toBe(
          true,
        )
        expect(cards(wrapper).length).toBeLessThan(200)
      }
      const ends = inView().map(([id]) => id)
      expect(ends).toContain(step < 0 ? list[0].id : list.at(-1).id)
      // Every card has been measured on the way: the bar holds the session exactly.
      expect(el.scrollHeight).toBe(fullHeight(list, heightOf))
    },
  )

  it('flung from the newest card to the oldest, the stream is laid out once for each move of its window', async () => {
    const list = notes(600)
    const wrapper = mountStream({ focusMode: false })
    const { el, layouts } = layOut(wrapper, () => 30)
    await flushPromises()
    store.atoms = list
    await flushPromises()
    await frameShown()
    await flushPromises()
    let moves = 0
    for (let steps = 0; steps < 400 && el.scrollTop > 0; steps += 1) {
      const first = cards(wrapper)[0].attributes('data-atom-id')
      const before = layouts.count
      el.scrollTop -= 400
      el.dispatchEvent(new Event('scroll'))
      await flushPromises()
      if (cards(wrapper)[0].attributes('data-atom-id') === first) continue
      moves += 1
      expect(layouts.count - before).toBe(1)
    }
    expect(moves).toBeGreaterThan(10)
    expect(cards(wrapper)[0].text()).toContain('note 0')
  })

  // The engine may send no scroll event for a view it moved (one at rest, or
  // one following faster than its events come): the window is cut back all
  // the same and does not grow with the run.
  it.each([
    ['the scroll events reach the stream', false],
    ['no scroll event reaches the stream', true],
  ])(
    'with the lock held, batches and the cuts of the window keep the view at the bottom and the lock on: %s',
    async (_, blocked) => {
      const { wrapper, el } = await openLong(600, { focusMode: true })
      if (blocked) el.parentElement.addEventListener('scroll', (event) => event.stopPropagation(), true)
      expect(store.scrollLocked).toBe(true)
      for (let batch = 0; batch < 60; batch += 1) {
        append(...notes(5))
        await flushPromises()
        expect(el.scrollTop).toBe(el.scrollHeight - 500)
        expect(store.scrollLocked).toBe(true)
      }
      expect(cards(wrapper).length).toBeLessThan(200)
      expect(cards(wrapper).at(-1).text()).toContain('note 4')
    },
  )

  it('released far up, arrivals leave the view alone; the button brings the newest card into view', async () => {
    const { wrapper, el, inView } = await openLong(1500, { focusMode: true })
    await scrollTo(el, 20000)
    expect(store.scrollLocked).toBe(false)
    const seen = inView()
    const height = el.scrollHeight
    append(...notes(40))
    store.newCount = 40
    await flushPromises()
    expect(inView()).toEqual(seen)
    expect(el.scrollHeight).toBeGreaterThan(height)
    await wrapper.get('[data-testid="stream-new"]').trigger('click')
    await flushPromises()
    expect(store.scrollLocked).toBe(true)
    expect(el.scrollTop).toBe(el.scrollHeight - 500)
    expect(inView().at(-1)[0]).toBe(store.atoms.at(-1).id)
    expect(has(wrapper, 'stream-new')).toBe(false)
  })

  it('writes its own style sheet anew after every 500 added cards and when a new list starts, once the frame is drawn; the rule matches nothing', async () => {
    const wrapper = mountStream()
    const sheet = () => document.head.querySelector('style[data-role="style-cache-flush"]')?.textContent
    const frameShown = () => new Promise((resolve) => afterFrameShown(resolve))
    const epochs = []
    const settle = async () => {
      await flushPromises()
      await frameShown()
      epochs.push(Number(/epoch-(\d+)/.exec(sheet())?.[1]))
    }
    store.atoms = notes(10)
    await flushPromises()
    // Not in the way of the frame that shows the new list.
    expect(sheet()).toBeUndefined()
    await frameShown()
    epochs.push(Number(/epoch-(\d+)/.exec(sheet())?.[1]))
    store.atoms = [...store.atoms, ...notes(499)]
    await settle()
    store.atoms = [...store.atoms, atom('AgentNote', 'the 500th card added since then')]
    await settle()
    // An emptied stream waits for the next list, a session being opened.
    store.atoms = []
    await settle()
    store.atoms = notes(3)
    await settle()
    // Another session replacing this one within a frame: one rewrite.
    store.atoms = []
    await flushPromises()
    store.atoms = notes(4)
    await settle()
    expect(epochs).toEqual([1, 1, 2, 2, 3, 4])
    expect(document.querySelectorAll(sheet().split('{')[0])).toHaveLength(0)
    wrapper.unmount()
    mounted.pop()
    expect(sheet()).toBeUndefined()
  })

  it("keeps a note's own open flag when its card leaves the document and comes back", async () => {
    const { wrapper, el, list } = await openLong(1500)
    const cardOf = (id) => cards(wrapper).find((card) => card.attributes('data-atom-id') === id)
    const note = list.at(-3).id
    await cardOf(note).get('[data-testid="atom-row"]').trigger('click')
    expect(cardOf(note).find('[data-testid="atom-body"]').exists()).toBe(false)
    const open = list.at(-4).id
    expect(cardOf(open).find('[data-testid="atom-body"]').exists()).toBe(true)

    await scrollTo(el, 0)
    expect(cardOf(note)).toBeUndefined()
    await scrollTo(el, el.scrollHeight)
    expect(cardOf(note).find('[data-testid="atom-body"]').exists()).toBe(false)
    expect(cardOf(open).find('[data-testid="atom-body"]').exists()).toBe(true)
  })
})

describe('the context bar', () => {
  const entry = { id: 'sess-1', startedAt: '2026-03-05T21:07:00Z', totalCostUsd: null }
  const finished = () => {
    store.sessionId = 'sess-1'
    store.atoms = [atom('UserReply', 'prompt', { collapsed: false }), separator(), atom('ToolUse', 'Bash\n{}')]
    store.savedSessions = [entry]
  }

  it.each([
    ['a finished saved session', () => {}, true],
    ['while running', () => (store.running = true), false],
    ['not in savedSessions', () => (store.savedSessions = [{ ...entry, id: 'other' }]), false],
    ['without a session id', () => (store.sessionId = null), false],
    ['without atoms', () => (store.atoms = []), false],
  ])('%s: shown %s', (_, change, shown) => {
    finished()
    change()
    expect(has(mountStream(), 'context-bar')).toBe(shown)
  })

  it('reads the date, the folder, every atom as an event, the cost and the model; Continue opens the composer', async () => {
    const zone = process.env.TZ
    process.env.TZ = 'UTC'
    try {
      finished()
      store.sessionWorkingDir = '/home/dev/app'
      store.sessionUsage = usage({ input: 10, output: 5, cost: 0.5 })
      store.sessionModel = 'fable'
      const wrapper = mountStream({ focusMode: true })
      expect(text(wrapper, 'context-date')).toBe('Mar 5, 2026, 09:07 PM')
      expect(text(wrapper, 'context-dir')).toBe('/home/dev/app')
      expect(wrapper.get('[data-testid="context-dir"]').attributes('title')).toBe('/home/dev/app')
      expect(text(wrapper, 'context-events')).toBe('3 events')
      expect(text(wrapper, 'context-cost')).toBe('$0.5000')
      expect(text(wrapper, 'context-model')).toBe('Fable')
      expect(text(wrapper, 'context-continue')).toBe('Continue ↩')
      await wrapper.get('[data-testid="context-continue"]').trigger('click')
      expect(wrapper.emitted('openComposer')).toHaveLength(1)
    } finally {
      process.env.TZ = zone
    }
  })

  it.each([
    [null, 'sonnet'],
    [0, 'sonnet'],
  ])('no cost item for %s, and no model item for %s', (cost, model) => {
    finished()
    store.sessionUsage = usage({ cost })
    store.sessionModel = model
    const wrapper = mountStream()
    expect(has(wrapper, 'context-cost')).toBe(false)
    expect(has(wrapper, 'context-model')).toBe(false)
    expect(has(wrapper, 'context-dir')).toBe(false)
  })
})

describe('the empty state', () => {
  it.each([
    ['no atoms, no run', [], false, true],
    ['a run starting', [], true, false],
    ['atoms', [atom('UserReply', 'x', { collapsed: false })], false, false],
  ])('%s: shown %s', (_, atoms, running, shown) => {
    store.atoms = atoms
    store.running = running
    expect(has(mountStream(), 'stream-empty')).toBe(shown)
  })

  it('offers a new session', async () => {
    const wrapper = mountStream()
    expect(wrapper.get('[data-testid="stream-empty"] svg polygon').attributes('transform')).toBe('rotate(90 50 50)')
    await wrapper.get('[data-testid="stream-new-session"]').trigger('click')
    expect(wrapper.emitted('openComposer')).toHaveLength(1)
  })

  it.each([
    [undefined, undefined, null, null],
    ['/home/dev/app', undefined, '⌂/home/dev/app', null],
    [undefined, ['a.md', 'b.png'], null, '⊕a.md, b.png'],
    [undefined, [], null, null],
    ['/w', ['a.md'], '⌂/w', '⊕a.md'],
  ])('folder %j and attachments %j', (workingDir, attachments, dirRow, attachmentRow) => {
    const wrapper = mountStream({ workingDir, attachments })
    const row = (testid) => (has(wrapper, testid) ? text(wrapper, testid).replace(/\s/g, '') : null)
    expect(row('stream-empty-dir')).toBe(dirRow?.replace(/\s/g, '') ?? null)
    expect(row('stream-empty-attachments')).toBe(attachmentRow?.replace(/\s/g, '') ?? null)
  })
})

describe('the chips', () => {
  it.each([
    [true, 'fable', 'Fable'],
    [true, 'opus', 'Opus'],
    [true, 'something-else', 'Opus'],
    [true, 'sonnet', null],
    [false, 'fable', null],
  ])('running %s with model %s: model chip %s', (running, model, label) => {
    store.running = running
    store.sessionModel = model
    const wrapper = mountStream()
    expect(has(wrapper, 'stream-model') ? text(wrapper, 'stream-model') : null).toBe(label)
    expect(has(wrapper, 'stream-loading')).toBe(running)
  })

  it.each([
    ['999 + 1 tokens', usage({ input: 999, output: 1 }), null, '1.0k tok', null, null],
    ['512 tokens', usage({ input: 500, output: 12 }), null, '512 tok', null, null],
    [
      'a step and cache reads',
      usage({ input: 3000, output: 500, cacheRead: 1234 }),
      usage({ input: 2000, output: 300 }),
      '3.5k tok',
      '+1.2k step',
      '1.2k cached',
    ],
    [
      'a step below its start',
      usage({ input: 100, output: 0 }),
      usage({ input: 400, output: 0 }),
      '100 tok',
      '+-300 step',
      null,
    ],
  ])('%s', (_, sessionUsage, stepStart, total, step, cached) => {
    store.sessionUsage = sessionUsage
    store.stepTokenStart = stepStart
    const wrapper = mountStream()
    const part = (testid) => (has(wrapper, testid) ? text(wrapper, testid) : null)
    expect([part('token-total'), part('token-step'), part('token-cached')]).toEqual([total, step, cached])
  })

  it('shows no token chip without usage', () => {
    expect(has(mountStream(), 'token-chip')).toBe(false)
  })
})
