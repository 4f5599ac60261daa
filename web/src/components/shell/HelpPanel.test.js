import { afterEach, describe, expect, it, vi } from 'vitest'
import { defineComponent, h, nextTick, ref } from 'vue'
import { mount } from '@vue/test-utils'
import HelpPanel from './HelpPanel.vue'
import { SHORTCUTS } from '../../lib/keyBindings.js'

// The guide's text as a reader meets it: one entry per element that holds
// text, an emphasised word staying inside its sentence.
function readText(root) {
  const texts = []
  const visit = (element) => {
    const children = [...element.children]
    if (element.textContent.trim() && children.every((child) => child.tagName === 'EM')) {
      texts.push(element.textContent)
      return
    }
    children.forEach(visit)
  }
  visit(root)
  return texts
}

// The guide as the page holds it: created on demand, dropped on `close`.
function mountInPage() {
  const shown = ref(true)
  const closes = ref(0)
  const Page = defineComponent({
    setup: () => () =>
      shown.value
        ? h(HelpPanel, {
            onClose: () => {
              closes.value++
              shown.value = false
            },
          })
        : null,
  })
  const wrapper = mount(Page, { attachTo: document.body })
  return { wrapper, shown, closes }
}

let mounted
afterEach(() => {
  vi.restoreAllMocks()
  mounted?.unmount()
  mounted = null
  document.body.replaceChildren()
})

describe('HelpPanel', () => {
  it('shows the guide word for word', () => {
    mounted = mount(HelpPanel)
    expect(readText(mounted.element)).toEqual([
      'guide',
      '×',
      'Flows',
      'Standard',
      ...['Analysis', '→', 'Plan', '→', 'Approve', '→', 'Steps', '→', 'Report', '→', 'Close'],
      'orvalt analyzes the request, proposes a numbered plan, and waits for your approval before executing anything. After each step it reports progress, then produces a final report and a verification checklist.',
      'Questions',
      ...['Analysis', '→', 'Questions', '→', 'Your answers', '→', 'Plan…'],
      'When the task is ambiguous, orvalt asks clarifying questions before planning. Answer them in the composer — the session resumes automatically.',
      'Step-by-step',
      ...['Step 1', '→', 'Confirm', '→', 'Step 2', '→', 'Confirm', '→', '…'],
      'Uncheck Auto-approve steps in the composer to confirm each step manually before it executes. Useful for long or sensitive tasks.',
      'Continue',
      ...['Session done', '→', 'Continue', '→', 'New prompt, same context'],
      'After a session closes, Continue reopens the composer on the same session. Claude retains context from the previous exchange. Use New session to start fresh.',
      'Shortcuts',
      ...['Ctrl+K', 'Open composer', 'Ctrl+Enter', 'Send / Run', 'Esc', 'Close composer', 'Ctrl+S', 'Open settings'],
      'Interface',
      'Left panel',
      'Session history — click to load, search with the input at the top',
      'Center stream',
      'Live atom feed — file changes, tool calls, agent notes, diffs',
      'Right panel',
      'Structured orvalt output — analysis, plan, report, tests',
      'Focus mode',
      'Hides low-signal atoms (tool calls, file touches) — shows only decisions and errors',
      'Working dir',
      'Root directory Claude can read and modify.',
    ])
    expect(mounted.findAll('em').map((em) => em.text())).toEqual(['Auto-approve steps', 'Continue', 'New session'])
    expect(mounted.findAll('.help-chip.is-highlighted').map((chip) => chip.text())).toEqual([
      'Approve',
      'Questions',
      'Confirm',
      'Confirm',
      'Continue',
    ])
  })

  it('lists the key caps and texts of the bindings the page and the composer use', () => {
    mounted = mount(HelpPanel)
    expect(mounted.findAll('kbd').map((cap) => [cap.text(), cap.element.nextElementSibling.textContent])).toEqual(
      SHORTCUTS.map((binding) => [binding.cap, binding.description]),
    )
  })

  it.each([
    ['the body', () => document.body],
    ['its close button', () => document.querySelector('[data-testid=help-close]')],
    ['a field outside it', () => document.body.appendChild(document.createElement('input'))],
  ])('closes on Esc with the focus on %s, and a second Esc reaches nothing', async (_where, target) => {
    const added = vi.spyOn(window, 'addEventListener')
    const removed = vi.spyOn(window, 'removeEventListener')
    const page = mountInPage()
    mounted = page.wrapper
    const element = target()
    element.focus?.()
    element.dispatchEvent(new KeyboardEvent('keydown', { key: 'Enter', bubbles: true }))
    expect(page.closes.value).toBe(0)
    element.dispatchEvent(new KeyboardEvent('keydown', { key: 'Escape', bubbles: true }))
    await nextTick()
    expect(page.closes.value).toBe(1)
    expect(document.querySelector('[data-testid=help-panel]')).toBeNull()
    window.dispatchEvent(new KeyboardEvent('keydown', { key: 'Escape' }))
    expect(page.closes.value).toBe(1)
    // The guide's own listener left with it.
    const listeners = added.mock.calls.filter(([type]) => type === 'keydown').map(([, listener]) => listener)
    expect(listeners).toHaveLength(1)
    expect(removed.mock.calls.some(([type, listener]) => type === 'keydown' && listener === listeners[0])).toBe(true)
  })

  it.each([
    ['the backdrop', '[data-testid=help-panel]', 1],
    ['the close button', '[data-testid=help-close]', 1],
    ['the dialog', '[data-testid=help-dialog]', 0],
    ['a description', '.help-description', 0],
    ['a key cap in the grid', '.help-keycap', 0],
    ['a section heading', '.help-heading', 0],
  ])('a click on %s closes it %i time(s)', async (_what, selector, closes) => {
    const page = mountInPage()
    mounted = page.wrapper
    document.querySelector(selector).click()
    await nextTick()
    expect(page.closes.value).toBe(closes)
  })
})
