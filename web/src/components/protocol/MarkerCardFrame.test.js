import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import { flushPromises, mount } from '@vue/test-utils'
import { setUpCardHost, tearDownCardHost } from '../../testing/markerCardTestHost.js'
import { HOSTILE_IMG, HOSTILE_LINE, HOSTILE_SCRIPT, HOSTILE_TEXTS } from '../../../fixtures/runs/hostile.js'
import AnalysisCard from './AnalysisCard.vue'
import ClosingCard from './ClosingCard.vue'
import PlanCard from './PlanCard.vue'
import QuestionsCard from './QuestionsCard.vue'
import RawNoteCard from './RawNoteCard.vue'
import ReportCard from './ReportCard.vue'
import TestsCard from './TestsCard.vue'

const PROFILE = { label: 'main', binary: '/usr/bin/claude', configDir: '/home/u/.claude-work', language: 'en' }

let fake
let session
let writeText

beforeEach(() => {
  ;({ fake, session } = setUpCardHost())
  writeText = vi.fn(() => Promise.resolve())
  Object.defineProperty(navigator, 'clipboard', { value: { writeText }, configurable: true })
})

afterEach(tearDownCardHost)

const sendControlCalls = () => fake.calls.filter((call) => call.name === 'send_control').map((call) => call.args)

// Every card with a copy button, its payload and the text the clipboard gets.
const COPYING = [
  ['AnalysisCard', AnalysisCard, { text: 'first\n  second' }, 'first\n  second'],
  ['ReportCard', ReportCard, { text: 'done\n\nall of it' }, 'done\n\nall of it'],
  ['RawNoteCard', RawNoteCard, { text: 'no markers here' }, 'no markers here'],
  ['QuestionsCard', QuestionsCard, { items: ['a', 'b'] }, 'Q1: a\n\nQ2: b'],
  ['PlanCard', PlanCard, { steps: ['s', 't'] }, '1. s\n2. t'],
  ['TestsCard', TestsCard, { items: ['a', 'b'] }, '[ ] a\n[ ] b'],
]

describe('copy button', () => {
  it.each(COPYING)('%s copies its format and does not toggle', async (_, Card, data, expected) => {
    const wrapper = mount(Card, { props: { data } })
    await wrapper.get('[data-testid="card-copy"]').trigger('click')
    expect(writeText).toHaveBeenCalledWith(expected)
    expect(wrapper.emitted('toggle')).toBeUndefined()
  })

  it('shows "copied" for 1200 ms after the clipboard accepted the text', async () => {
    const wrapper = mount(AnalysisCard, { props: { data: { text: 'x' } } })
    const copy = () => wrapper.get('[data-testid="card-copy"]')
    expect(copy().attributes('title')).toBe('copy')
    await copy().trigger('click')
    await flushPromises()
    expect(copy().attributes('title')).toBe('copied')
    expect(copy().classes()).toContain('is-copied')
    vi.advanceTimersByTime(1199)
    await flushPromises()
    expect(copy().attributes('title')).toBe('copied')
    vi.advanceTimersByTime(1)
    await flushPromises()
    expect(copy().attributes('title')).toBe('copy')
  })

  it.each([
    ['refuses', () => Promise.reject(new Error('denied'))],
    [
      'throws',
      () => {
        throw new Error('no clipboard')
      },
    ],
  ])('changes nothing when the clipboard %s', async (_, refuse) => {
    writeText.mockImplementation(refuse)
    const wrapper = mount(ReportCard, { props: { data: { text: 'x' } } })
    await wrapper.get('[data-testid="card-copy"]').trigger('click')
    await flushPromises()
    expect(wrapper.get('[data-testid="card-copy"]').attributes('title')).toBe('copy')
    expect(wrapper.emitted('toggle')).toBeUndefined()
  })

  it('copies the ticks as they stand', async () => {
    const wrapper = mount(TestsCard, { props: { data: { items: ['a', 'b'] } } })
    await wrapper.findAll('[data-testid="test-row"]')[0].trigger('click')
    await wrapper.get('[data-testid="card-copy"]').trigger('click')
    expect(writeText).toHaveBeenCalledWith('[x] a\n[ ] b')
  })

  it('is absent from the closing card', () => {
    const wrapper = mount(ClosingCard, { props: { data: { text: 'bye' } } })
    expect(wrapper.find('[data-testid="card-copy"]').exists()).toBe(false)
  })
})

describe('header and body', () => {
  it.each(['card-header', 'card-chevron', 'card-label'])('a click on %s toggles', async (testid) => {
    const wrapper = mount(AnalysisCard, { props: { data: { text: 'x' } } })
    await wrapper.get(`[data-testid="${testid}"]`).trigger('click')
    expect(wrapper.emitted('toggle')).toHaveLength(1)
  })

  it('a click on the tests counter toggles like the label', async () => {
    const wrapper = mount(TestsCard, { props: { data: { items: ['a'] } } })
    await wrapper.get('[data-testid="tests-counter"]').trigger('click')
    expect(wrapper.emitted('toggle')).toHaveLength(1)
  })

  it('folds the body away while keeping its contents', async () => {
    const wrapper = mount(PlanCard, { props: { data: { steps: ['a'] }, phase: 'awaiting_approval', collapsed: false } })
    await wrapper.get('[data-testid="plan-modify"]').trigger('click')
    await wrapper.get('[data-testid="plan-modification"]').setValue('half written')
    await wrapper.setProps({ collapsed: true })
    expect(wrapper.classes()).toContain('is-collapsed')
    expect(wrapper.get('[data-testid="card-body"]').attributes()).toHaveProperty('inert')
    expect(wrapper.get('[data-testid="plan-modification"]').element.value).toBe('half written')
    await wrapper.setProps({ collapsed: false })
    expect(wrapper.get('[data-testid="card-body"]').attributes()).not.toHaveProperty('inert')
  })

  it('passes the closing buttons on as events', async () => {
    const wrapper = mount(ClosingCard, { props: { data: { text: 'bye' } } })
    await wrapper.get('[data-testid="closing-continue"]').trigger('click')
    await wrapper.get('[data-testid="closing-new-session"]').trigger('click')
    expect(wrapper.emitted('continue')).toHaveLength(1)
    expect(wrapper.emitted('newSession')).toHaveLength(1)
    expect(wrapper.emitted('toggle')).toBeUndefined()
  })
})

// The three controls that send a decision, each with how it is reached.
const CONTROLS = [
  {
    name: 'Skip',
    mountCard: (profile) =>
      mount(QuestionsCard, {
        props: { data: { items: ['q'] }, phase: 'awaiting_answers', profile, workingDir: '/work/p' },
      }),
    prepare: async () => {},
    button: 'questions-skip',
    action: 'sendControl',
    args: ['SKIP_QUESTIONS'],
    message: 'SKIP_QUESTIONS',
    errorWithoutProfile: false,
  },
  {
    name: 'Approve',
    mountCard: (profile) =>
      mount(PlanCard, {
        props: { data: { steps: ['s'] }, phase: 'awaiting_approval', profile, workingDir: '/work/p' },
      }),
    prepare: async () => {},
    button: 'plan-approve',
    action: 'sendControl',
    args: ['APPROVED'],
    message: 'APPROVED',
    errorWithoutProfile: true,
  },
  {
    name: 'Send',
    mountCard: (profile) =>
      mount(PlanCard, {
        props: { data: { steps: ['s'] }, phase: 'awaiting_approval', profile, workingDir: '/work/p' },
      }),
    prepare: async (wrapper) => {
      await wrapper.get('[data-testid="plan-modify"]').trigger('click')
      await wrapper.get('[data-testid="plan-modification"]').setValue('  split step 2  ')
    },
    button: 'plan-send',
    action: 'sendModifyPlan',
    args: ['split step 2'],
    message: 'MODIFY_PLAN: split step 2',
    errorWithoutProfile: true,
  },
]

describe.each(CONTROLS)('$name', (control) => {
  it('sends its message with the profile and the working folder', async () => {
    const spy = vi.spyOn(session, control.action)
    const wrapper = control.mountCard(PROFILE)
    await control.prepare(wrapper)
    await wrapper.get(`[data-testid="${control.button}"]`).trigger('click')
    await flushPromises()
    expect(spy).toHaveBeenCalledWith(...control.args, PROFILE.binary, PROFILE.configDir, '/work/p')
    expect(sendControlCalls()).toEqual([
      expect.objectContaining({
        sessionId: 'sess-1',
        message: control.message,
        binary: PROFILE.binary,
        configDir: PROFILE.configDir,
        workingDir: '/work/p',
      }),
    ])
  })

  it('leaves out a configuration folder the profile does not have', async () => {
    const spy = vi.spyOn(session, control.action)
    const wrapper = control.mountCard({ ...PROFILE, configDir: null })
    await control.prepare(wrapper)
    await wrapper.get(`[data-testid="${control.button}"]`).trigger('click')
    expect(spy).toHaveBeenCalledWith(...control.args, PROFILE.binary, undefined, '/work/p')
  })

  it('is disabled while a run is going', async () => {
    const wrapper = control.mountCard(PROFILE)
    await control.prepare(wrapper)
    session.running = true
    await wrapper.vm.$nextTick()
    expect(wrapper.get(`[data-testid="${control.button}"]`).attributes()).toHaveProperty('disabled')
  })

  it('sends nothing without a profile', async () => {
    const wrapper = control.mountCard(null)
    await control.prepare(wrapper)
    await wrapper.get(`[data-testid="${control.button}"]`).trigger('click')
    await flushPromises()
    expect(sendControlCalls()).toEqual([])
    expect(wrapper.find('[data-testid="plan-error"]').exists()).toBe(control.errorWithoutProfile)
    if (control.errorWithoutProfile) {
      expect(wrapper.get('[data-testid="plan-error"]').text()).toBe(
        '⚠ No profile selected — open Settings and choose a profile.',
      )
    }
  })
})

// Every place a marker card shows agent text, with the hostile texts.
const PLAIN_TEXT = [
  ['AnalysisCard', AnalysisCard, { data: { text: HOSTILE_LINE } }, HOSTILE_LINE],
  ['ReportCard', ReportCard, { data: { text: HOSTILE_LINE } }, HOSTILE_LINE],
  ['RawNoteCard', RawNoteCard, { data: { text: HOSTILE_LINE } }, HOSTILE_LINE],
  ['ClosingCard', ClosingCard, { data: { text: HOSTILE_LINE } }, null],
  [
    'QuestionsCard',
    QuestionsCard,
    { data: { items: [...HOSTILE_TEXTS] } },
    HOSTILE_TEXTS.map((t, i) => `Q${i + 1}: ${t}`).join('\n\n'),
  ],
  [
    'PlanCard',
    PlanCard,
    { data: { steps: [HOSTILE_LINE, HOSTILE_SCRIPT] }, completedSteps: [{ step: 1, result: HOSTILE_IMG }] },
    `1. ${HOSTILE_LINE}\n2. ${HOSTILE_SCRIPT}`,
  ],
  ['TestsCard', TestsCard, { data: { items: [...HOSTILE_TEXTS] } }, HOSTILE_TEXTS.map((t) => `[ ] ${t}`).join('\n')],
]

describe('plain text', () => {
  it.each(PLAIN_TEXT)('%s renders the hostile texts literally and copies them raw', async (_, Card, props, copied) => {
    const wrapper = mount(Card, { props, attachTo: document.body })
    for (const tag of ['img', 'script', 'b']) expect(wrapper.find(tag).exists()).toBe(false)
    for (const text of HOSTILE_TEXTS) expect(wrapper.text()).toContain(text)
    expect(window.__pwned).toBeUndefined()
    if (copied !== null) {
      await wrapper.get('[data-testid="card-copy"]').trigger('click')
      expect(writeText).toHaveBeenCalledWith(copied)
    }
    wrapper.unmount()
  })
})
