import { afterEach, describe, expect, it } from 'vitest'
import { defineComponent, h, nextTick, reactive, ref } from 'vue'
import { enableAutoUnmount, mount } from '@vue/test-utils'
import { DIALOG_BASE_LAYER, useDialog } from './useDialogStack.js'

// A page with a button outside any dialog and dialogs named by `shown`, each
// with the fields given; a dialog's Esc closes it unless it is listed in
// `declines`, and every close is logged.
const FIELDS = {
  a: ['a-first', 'a-second', 'a-last'],
  b: ['b-first', 'b-last'],
  bare: [],
}

function mountPage() {
  const shown = reactive({ a: false, b: false, bare: false })
  const declines = reactive({})
  const closes = []
  const Dialog = defineComponent({
    props: { name: { type: String, required: true } },
    setup(props) {
      const box = ref(null)
      const { layer } = useDialog(box, {
        open: () => shown[props.name],
        onEscape() {
          if (declines[props.name]) return false
          closes.push(props.name)
          shown[props.name] = false
          return true
        },
      })
      return () =>
        shown[props.name]
          ? h('div', { class: 'backdrop', style: { zIndex: layer.value }, 'data-backdrop': props.name }, [
              h('div', { ref: box, role: 'dialog', tabindex: -1, 'data-dialog': props.name }, [
                h('p', 'text'),
                ...FIELDS[props.name].map((id) => (id.endsWith('last') ? h('button', { id }, id) : h('input', { id }))),
              ]),
            ])
          : null
    },
  })
  const Page = defineComponent({
    setup: () => () =>
      h('div', [h('button', { id: 'opener' }, 'open'), ...Object.keys(FIELDS).map((name) => h(Dialog, { name }))]),
  })
  const wrapper = mount(Page, { attachTo: document.body })
  return { wrapper, shown, declines, closes }
}

const byId = (id) => document.getElementById(id)
const layerOf = (name) => Number(document.querySelector(`[data-backdrop=${name}]`).style.zIndex)

function key(name, init = {}, target = document.activeElement ?? document.body) {
  const event = new KeyboardEvent('keydown', { key: name, bubbles: true, cancelable: true, ...init })
  target.dispatchEvent(event)
  return event
}

async function open(page, name) {
  page.shown[name] = true
  await nextTick()
}

enableAutoUnmount(afterEach)
afterEach(() => document.body.replaceChildren())

describe('the dialog stack', () => {
  it('lays the newest dialog above the others, whatever the order they open in', async () => {
    const page = mountPage()
    await open(page, 'b')
    await open(page, 'a')
    expect(layerOf('b')).toBe(DIALOG_BASE_LAYER)
    expect(layerOf('a')).toBeGreaterThan(layerOf('b'))

    page.shown.b = false
    await nextTick()
    await open(page, 'b')
    expect(layerOf('b')).toBeGreaterThan(layerOf('a'))
  })

  it('gives one Esc to the newest dialog only, and a declined Esc to nobody', async () => {
    const page = mountPage()
    const heard = []
    const late = (event) => heard.push(event.key)
    window.addEventListener('keydown', late)
    try {
      await open(page, 'a')
      await open(page, 'b')
      const first = key('Escape')
      await nextTick()
      expect(page.closes).toEqual(['b'])
      expect(first.defaultPrevented).toBe(true)
      expect(heard).toEqual([])

      page.declines.a = true
      const declined = key('Escape')
      await nextTick()
      expect(page.closes).toEqual(['b'])
      expect(declined.defaultPrevented).toBe(false)

      page.declines.a = false
      key('Escape')
      await nextTick()
      expect(page.closes).toEqual(['b', 'a'])
      // With no dialog left the key is the page's again.
      key('Escape')
      expect(page.closes).toEqual(['b', 'a'])
      expect(heard).toEqual(['Escape', 'Escape'])
    } finally {
      window.removeEventListener('keydown', late)
    }
  })

  it('focuses the first field, or the dialog itself, and gives the focus back on close', async () => {
    const page = mountPage()
    byId('opener').focus()
    await open(page, 'a')
    expect(document.activeElement).toBe(byId('a-first'))

    byId('a-second').focus()
    await open(page, 'bare')
    expect(document.activeElement).toBe(document.querySelector('[data-dialog=bare]'))
    key('Escape')
    await nextTick()
    expect(document.activeElement).toBe(byId('a-second'))

    key('Escape')
    await nextTick()
    expect(document.activeElement).toBe(byId('opener'))
  })

  it('gives the focus to the dialog now on top when the place it came from is gone', async () => {
    const page = mountPage()
    await open(page, 'a')
    await open(page, 'b')
    byId('b-last').focus()
    await open(page, 'bare')
    // The dialog under the newest one closes first, and with it the field
    // the newest one would give the focus back to.
    page.shown.b = false
    await nextTick()
    expect(document.activeElement).toBe(document.querySelector('[data-dialog=bare]'))
    key('Escape')
    await nextTick()
    expect(document.activeElement).toBe(byId('a-first'))
  })

  it.each([
    ['Tab on the last stop', 'a-last', {}, 'a-first', true],
    ['Shift+Tab on the first stop', 'a-first', { shiftKey: true }, 'a-last', true],
    ['Shift+Tab on the dialog itself', null, { shiftKey: true }, 'a-last', true],
    ['Tab in the middle', 'a-second', {}, 'a-second', false],
  ])('%s stays inside the dialog', async (_name, from, flags, to, prevented) => {
    const page = mountPage()
    await open(page, 'a')
    const start = from === null ? document.querySelector('[data-dialog=a]') : byId(from)
    start.focus()
    const event = key('Tab', flags, start)
    expect(event.defaultPrevented).toBe(prevented)
    // Where the browser moves the focus itself, the stack leaves it alone.
    expect(document.activeElement).toBe(byId(to))
  })

  it('keeps Tab on a dialog without stops, and brings a focus that left back in', async () => {
    const page = mountPage()
    await open(page, 'bare')
    const bare = document.querySelector('[data-dialog=bare]')
    expect(key('Tab').defaultPrevented).toBe(true)
    expect(document.activeElement).toBe(bare)

    await open(page, 'b')
    byId('opener').focus()
    expect(document.activeElement).toBe(byId('b-first'))
    // The dialog underneath is no place for the focus either.
    bare.focus()
    expect(document.activeElement).toBe(byId('b-first'))
  })

  it('leaves the keyboard alone once every dialog is closed or removed', async () => {
    const page = mountPage()
    await open(page, 'a')
    await open(page, 'b')
    page.wrapper.unmount()
    const outside = document.body.appendChild(document.createElement('input'))
    outside.focus()
    expect(key('Tab').defaultPrevented).toBe(false)
    expect(key('Escape').defaultPrevented).toBe(false)
    expect(document.activeElement).toBe(outside)
  })
})
