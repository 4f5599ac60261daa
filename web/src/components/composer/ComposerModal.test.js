import { afterEach, beforeEach, describe, expect, it } from 'vitest'
import { defineComponent, h, nextTick, ref } from 'vue'
import { mount } from '@vue/test-utils'
import { createPinia, setActivePinia } from 'pinia'
import { useSessionStore } from '../../stores/session.js'
import ComposerModal from './ComposerModal.vue'
import { KEY_BINDINGS } from '../../lib/keyBindings.js'

const HOSTILE = ['<img src=x onerror="window.__pwned=1">', '<script>window.__pwned=1</script>', '&amp;', '<b>']

const $ = (selector) => document.querySelector(selector)
const text = (selector) => $(selector)?.textContent.trim() ?? null
const squash = (value) => (value === null ? null : value.replace(/\s+/g, ''))

// The composer as the page holds it: the three values live in the page and
// `close` closes the dialog.
function mountComposer({ open = true, prompt = '', selectedModel = 'sonnet', autoConfirm = true, workingDir } = {}) {
  const values = {
    open: ref(open),
    prompt: ref(prompt),
    selectedModel: ref(selectedModel),
    autoConfirm: ref(autoConfirm),
  }
  const submits = []
  const closes = ref(0)
  const Page = defineComponent({
    setup: () => () =>
      h(ComposerModal, {
        open: values.open.value,
        workingDir,
        prompt: values.prompt.value,
        'onUpdate:prompt': (v) => (values.prompt.value = v),
        selectedModel: values.selectedModel.value,
        'onUpdate:selectedModel': (v) => (values.selectedModel.value = v),
        autoConfirm: values.autoConfirm.value,
        'onUpdate:autoConfirm': (v) => (values.autoConfirm.value = v),
        onSubmit: (...args) => submits.push(args),
        onClose: () => {
          closes.value++
          values.open.value = false
        },
      }),
  })
  const wrapper = mount(Page, { attachTo: document.body })
  return { wrapper, values, submits, closes }
}

function press(element, key, flags = {}) {
  const event = new KeyboardEvent('keydown', { key, bubbles: true, cancelable: true, ...flags })
  element.dispatchEvent(event)
  return event
}

let session
let mounted
beforeEach(() => {
  setActivePinia(createPinia())
  session = useSessionStore()
})
afterEach(() => {
  mounted?.unmount()
  mounted = null
  document.body.replaceChildren()
})

describe('ComposerModal', () => {
  it('is in the body, outside the page, only while open', async () => {
    const page = mountComposer({ open: false })
    mounted = page.wrapper
    expect($('[data-testid=composer-backdrop]')).toBeNull()
    page.values.open.value = true
    await nextTick()
    expect(document.body.contains($('[data-testid=composer-backdrop]'))).toBe(true)
    expect(page.wrapper.element.contains($('[data-testid=composer-backdrop]'))).toBe(false)
  })

  it.each([
    {
      name: 'answer mode with questions',
      store: { orvaltPhase: 'awaiting_answers', sessionTitle: 'T', orvaltQuestions: { items: ['a?', 'b?'] } },
      banner: '?Waiting for your answersRespond below to continue the session',
      questions: ['a?', 'b?'],
      placeholder: 'Answer the questions…',
      send: 'Send answer',
      advanced: false,
    },
    {
      name: 'answer mode without questions',
      store: { orvaltPhase: 'awaiting_answers', sessionTitle: '', orvaltQuestions: null },
      banner: '?Waiting for your answersRespond below to continue the session',
      questions: null,
      placeholder: 'Answer the questions…',
      send: 'Send answer',
      advanced: false,
    },
    {
      name: 'prompt mode in a titled session',
      store: { orvaltPhase: 'awaiting_confirmation', sessionTitle: 'Refactor', orvaltQuestions: { items: ['held'] } },
      workingDir: '/repo',
      banner: '↩Refactor/repo',
      questions: null,
      placeholder: 'prompt…',
      send: 'Run',
      advanced: true,
    },
    {
      name: 'prompt mode in a titled session without a folder',
      store: { orvaltPhase: null, sessionTitle: 'Refactor', orvaltQuestions: null },
      banner: '↩Refactor',
      questions: null,
      placeholder: 'prompt…',
      send: 'Run',
      advanced: true,
    },
    {
      name: 'prompt mode without a title',
      store: { orvaltPhase: null, sessionTitle: '', orvaltQuestions: null },
      workingDir: '/repo',
      banner: null,
      questions: null,
      placeholder: 'prompt…',
      send: 'Run',
      advanced: true,
    },
  ])('$name', ({ store, workingDir, banner, questions, placeholder, send, advanced }) => {
    Object.assign(session, store)
    mounted = mountComposer({ workingDir }).wrapper
    expect(squash(text('[data-testid=composer-banner]'))).toBe(squash(banner))
    if (questions) {
      expect(text('.composer-questions-label')).toBe('Questions:')
      expect(
        [...document.querySelectorAll('[data-testid=composer-questions] ol > li')].map((li) => li.textContent),
      ).toEqual(questions)
    } else {
      expect($('[data-testid=composer-questions]')).toBeNull()
    }
    expect($('[data-testid=composer-input]').getAttribute('placeholder')).toBe(placeholder)
    expect(text('[data-testid=composer-send]')).toBe(send)
    expect(!!$('[data-testid=composer-advanced-toggle]')).toBe(advanced)
  })

  it('follows the phase while open', async () => {
    session.sessionTitle = 'Refactor'
    session.orvaltQuestions = { items: ['a?'] }
    mounted = mountComposer().wrapper
    expect(text('[data-testid=composer-send]')).toBe('Run')
    session.orvaltPhase = 'awaiting_answers'
    await nextTick()
    expect(text('[data-testid=composer-send]')).toBe('Send answer')
    expect(text('.composer-banner-title')).toBe('Waiting for your answers')
    expect($('[data-testid=composer-questions]')).not.toBeNull()
    expect($('[data-testid=composer-advanced-toggle]')).toBeNull()
    session.orvaltPhase = null
    await nextTick()
    expect(text('.composer-banner-title')).toBe('Refactor')
    expect($('[data-testid=composer-questions]')).toBeNull()
    expect($('[data-testid=composer-input]').getAttribute('placeholder')).toBe('prompt…')
  })

  it.each([
    ['sonnet', true, null, null, 'auto-continue'],
    ['opus', true, null, 'OPUS', 'auto-continue'],
    ['fable', false, null, 'FABLE', null],
    ['fable', true, 'awaiting_answers', 'FABLE', 'auto-continue'],
    ['sonnet', false, 'awaiting_answers', null, null],
  ])('model %s, auto-approve %s, phase %s: badges %s and %s', (model, auto, phase, modelBadge, autoBadge) => {
    session.orvaltPhase = phase
    mounted = mountComposer({ selectedModel: model, autoConfirm: auto }).wrapper
    expect(text('[data-testid=composer-model-badge]')).toBe(modelBadge)
    expect(text('[data-testid=composer-auto-badge]')).toBe(autoBadge)
  })

  it('edits the model and the auto-approve choice at once, and the badges follow', async () => {
    const page = mountComposer()
    mounted = page.wrapper
    $('[data-testid=composer-advanced-toggle]').click()
    await nextTick()
    expect(text('[data-testid=composer-advanced-toggle]')).toBe('Advanced settings ▴')
    expect(
      [...document.querySelectorAll('.composer-choice')].map((c) =>
        [...c.querySelectorAll('span')].map((s) => s.textContent).join(' '),
      ),
    ).toEqual([
      'Sonnet (default)',
      'Opus — complex tasks: architecture, refactoring',
      'Fable — hardest tasks; slower and ~2× the cost of Opus',
      'Auto-approve steps — uncheck to confirm each step manually',
    ])
    expect(text('.composer-group-label')).toBe('Model')
    $('[data-testid=composer-model-opus]').click()
    await nextTick()
    expect(page.values.selectedModel.value).toBe('opus')
    expect(text('[data-testid=composer-model-badge]')).toBe('OPUS')
    $('[data-testid=composer-model-sonnet]').click()
    await nextTick()
    expect(page.values.selectedModel.value).toBe('sonnet')
    expect($('[data-testid=composer-model-badge]')).toBeNull()
    $('[data-testid=composer-auto-confirm]').click()
    await nextTick()
    expect(page.values.autoConfirm.value).toBe(false)
    expect($('[data-testid=composer-auto-badge]')).toBeNull()
  })

  it.each([
    ['', true],
    ['  \n\t ', true],
    [' go ', false],
  ])(
    'the send button with the text %j is disabled: %s; a click sends the model and the choice',
    async (prompt, disabled) => {
      const page = mountComposer({ prompt, selectedModel: 'opus', autoConfirm: false })
      mounted = page.wrapper
      expect($('[data-testid=composer-send]').disabled).toBe(disabled)
      $('[data-testid=composer-send]').click()
      expect(page.submits).toEqual(disabled ? [] : [['opus', false]])
    },
  )

  it.each([
    ['Ctrl+Enter', 'composer-input', 'Enter', { ctrlKey: true }, 'submit'],
    ['Meta+Enter', 'composer-input', 'Enter', { metaKey: true }, 'submit'],
    ['Esc', 'composer-input', 'Escape', {}, 'close'],
    ['Enter', 'composer-input', 'Enter', {}, null],
    ['Shift+Enter', 'composer-input', 'Enter', { shiftKey: true }, null],
    ['Esc on a radio choice', 'composer-model-opus', 'Escape', {}, null],
    ['Ctrl+Enter on the checkbox', 'composer-auto-confirm', 'Enter', { ctrlKey: true }, null],
  ])('%s with a blank text', async (_name, testid, key, flags, outcome) => {
    const page = mountComposer({ prompt: '   ', selectedModel: 'fable', autoConfirm: true })
    mounted = page.wrapper
    $('[data-testid=composer-advanced-toggle]').click()
    await nextTick()
    const event = press($(`[data-testid=${testid}]`), key, flags)
    await nextTick()
    expect(page.submits).toEqual(outcome === 'submit' ? [['fable', true]] : [])
    expect(page.closes.value).toBe(outcome === 'close' ? 1 : 0)
    expect(event.defaultPrevented).toBe(outcome !== null)
  })

  it('closes on a click on the backdrop, not on one inside the dialog', async () => {
    const page = mountComposer()
    mounted = page.wrapper
    for (const selector of [
      '[data-testid=composer-dialog]',
      '[data-testid=composer-input]',
      '[data-testid=composer-hints]',
    ])
      $(selector).click()
    expect(page.closes.value).toBe(0)
    $('[data-testid=composer-backdrop]').click()
    await nextTick()
    expect(page.closes.value).toBe(1)
    expect($('[data-testid=composer-backdrop]')).toBeNull()
  })

  it('folds the advanced section at every close and keeps the text', async () => {
    const page = mountComposer({ prompt: 'draft' })
    mounted = page.wrapper
    $('[data-testid=composer-advanced-toggle]').click()
    await nextTick()
    expect($('[data-testid=composer-advanced]')).not.toBeNull()
    press($('[data-testid=composer-input]'), 'Escape')
    await nextTick()
    page.values.open.value = true
    await nextTick()
    expect($('[data-testid=composer-advanced]')).toBeNull()
    expect(text('[data-testid=composer-advanced-toggle]')).toBe('Advanced settings ▾')
    expect($('[data-testid=composer-input]').value).toBe('draft')
  })

  it('gives the text area the focus at every opening', async () => {
    const page = mountComposer({ open: false })
    mounted = page.wrapper
    for (let round = 0; round < 2; round++) {
      page.values.open.value = true
      await nextTick()
      await nextTick()
      expect(document.activeElement).toBe($('[data-testid=composer-input]'))
      page.values.open.value = false
      await nextTick()
    }
  })

  it('prints the footer hints from the key bindings', () => {
    mounted = mountComposer().wrapper
    const { send, closeComposer, openComposer, openSettings } = KEY_BINDINGS
    expect(
      [...document.querySelectorAll('[data-testid=composer-hints] kbd')].map((cap) => [
        cap.textContent,
        cap.nextElementSibling.textContent,
      ]),
    ).toEqual([send, closeComposer, openComposer, openSettings].map((binding) => [binding.cap, binding.footer]))
    expect(text('[data-testid=composer-hints]').replace(/\s+/g, ' ')).toBe(
      'Ctrl+Entersend ·Escclose|Ctrl+Kopen ·Ctrl+Ssettings',
    )
  })

  it('shows hostile texts as they are', () => {
    session.sessionTitle = HOSTILE.join(' ')
    mounted = mountComposer({ workingDir: HOSTILE[0], prompt: HOSTILE[1] }).wrapper
    expect(text('.composer-banner-title')).toBe(HOSTILE.join(' '))
    expect(text('.composer-banner-sub')).toBe(HOSTILE[0])
    expect($('[data-testid=composer-input]').value).toBe(HOSTILE[1])
    session.orvaltPhase = 'awaiting_answers'
    session.orvaltQuestions = { items: HOSTILE }
    return nextTick().then(() => {
      expect([...document.querySelectorAll('[data-testid=composer-questions] li')].map((li) => li.textContent)).toEqual(
        HOSTILE,
      )
      expect(document.querySelectorAll('img, script, b')).toHaveLength(0)
    })
  })
})
