import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import { flushPromises, mount } from '@vue/test-utils'
import { createPinia, setActivePinia } from 'pinia'
import { nextTick } from 'vue'
import { createFakeHost } from '../../host/fake.js'
import { useSessionStore } from '../../stores/session.js'
import OrvaltPanel from './OrvaltPanel.vue'
import { MARKER_KINDS } from '../../lib/markerKinds.js'
import { markerSample } from '../../testing/markerCardTestHost.js'

const PROFILE = { label: 'main', binary: '/usr/bin/claude', configDir: '/cfg', language: 'en' }

const CARD_TESTIDS = {
  rawNote: 'raw-note-card',
  analysis: 'analysis-card',
  questions: 'questions-card',
  plan: 'plan-card',
  report: 'report-card',
  tests: 'tests-card',
  closing: 'closing-card',
}

const payloads = () => ({
  orvaltRawNote: { text: 'raw' },
  orvaltAnalysis: { text: 'analysis' },
  orvaltQuestions: { items: ['q'] },
  orvaltPlan: { steps: ['s'] },
  orvaltReport: { text: 'report' },
  orvaltTests: { items: ['t'] },
  orvaltClosing: { text: 'closing' },
})

let fake
let session

beforeEach(() => {
  setActivePinia(createPinia())
  fake = createFakeHost()
  fake.install()
  fake.handle('send_control', () => null)
  fake.handle('save_local_atom', () => null)
  fake.handle('kill_session', () => null)
  session = useSessionStore()
})

afterEach(() => vi.restoreAllMocks())

const mountPanel = (props = {}) => mount(OrvaltPanel, { props: { profile: PROFILE, workingDir: '/work/p', ...props } })
const panel = (wrapper) => wrapper.find('[data-testid="orvalt-panel"]')
const card = (wrapper, key) => wrapper.find(`[data-testid="${CARD_TESTIDS[key]}"]`)
const collapsedCards = (wrapper) =>
  Object.keys(CARD_TESTIDS).filter(
    (key) => card(wrapper, key).exists() && card(wrapper, key).classes().includes('is-collapsed'),
  )

async function showAllCards(wrapper) {
  Object.assign(session, payloads())
  await nextTick()
  // Another session reopens every card, whatever the payloads closed.
  session.sessionId = 'sess-2'
  await nextTick()
  expect(collapsedCards(wrapper)).toEqual([])
}

describe('visibility and empty state', () => {
  it.each([
    ['nothing', {}, false],
    ['a session', { sessionId: 'sess-1' }, true],
    ['a phase', { orvaltPhase: 'awaiting_close' }, true],
    ['a payload', { orvaltReport: { text: 'r' } }, true],
    ['completed steps', { completedSteps: [{ step: 1, result: 'x' }] }, true],
  ])('with %s the panel is drawn: %s', (_, state, drawn) => {
    Object.assign(session, state)
    expect(panel(mountPanel()).exists()).toBe(drawn)
  })

  it.each([
    ['a running session', { sessionId: 'sess-1', running: true }, 'waiting for plan…'],
    ['a finished run without markers', { sessionId: 'sess-1', running: false }, 'no structured data'],
    ['completed steps without a plan', { sessionId: 'sess-1', completedSteps: [{ step: 1, result: 'x' }] }, null],
    ['a phase without payload', { sessionId: 'sess-1', orvaltPhase: 'awaiting_confirmation' }, null],
  ])('%s: empty state %s', (_, state, text) => {
    Object.assign(session, state)
    const empty = mountPanel().find('[data-testid="panel-empty"]')
    expect(empty.exists() ? empty.text() : null).toBe(text)
  })

  it('stacks the cards in protocol order', () => {
    Object.assign(session, payloads())
    const order = mountPanel()
      .findAll('.orvalt-card')
      .map((element) => element.attributes('data-testid'))
    expect(order).toEqual(Object.values(CARD_TESTIDS))
  })

  it('draws a card for every marker kind, with its class and label, in the order of the kinds', () => {
    for (const entry of MARKER_KINDS) session[entry.field] = markerSample(entry.kind)
    const drawn = mountPanel()
      .findAll('.orvalt-card')
      .map((element) => {
        const testId = element.attributes('data-testid')
        return [testId, element.classes(testId), element.get('[data-testid="card-label"]').text()]
      })
    expect(drawn).toEqual(MARKER_KINDS.map((entry) => [entry.cardClass, true, entry.label]))
  })
})

describe('header', () => {
  it.each([
    ['awaiting_answers', 'answers'],
    ['awaiting_approval', 'approval'],
    ['awaiting_confirmation', 'confirm'],
    ['awaiting_close', 'done'],
    ['awaiting_lunch', null],
    ['constructor', null],
  ])('phase %s shows the pill %s', (phase, pill) => {
    Object.assign(session, { sessionId: 'sess-1', orvaltPhase: phase })
    const found = mountPanel().find('[data-testid="panel-pill"]')
    expect(found.exists() ? found.text() : null).toBe(pill)
  })

  it('collapses to 28 px whatever the width, and opens back to the width', async () => {
    Object.assign(session, { sessionId: 'sess-1', orvaltAnalysis: { text: 'a' } })
    const wrapper = mountPanel({ width: 420 })
    const button = () => wrapper.get('[data-testid="panel-collapse"]')
    expect(panel(wrapper).attributes('style')).toContain('width: 420px')
    expect([button().text(), button().attributes('title')]).toEqual(['›', 'Collapse'])
    await button().trigger('click')
    expect(panel(wrapper).attributes('style')).toContain('width: 28px')
    expect(panel(wrapper).classes()).toContain('is-collapsed')
    expect([button().text(), button().attributes('title')]).toEqual(['‹', 'Expand'])
    expect(card(wrapper, 'analysis').exists()).toBe(false)
    await button().trigger('click')
    expect(panel(wrapper).attributes('style')).toContain('width: 420px')
  })

  it('is 300 px wide without a width', () => {
    session.sessionId = 'sess-1'
    expect(panel(mountPanel()).attributes('style')).toContain('width: 300px')
  })
})

describe('footer', () => {
  it.each([
    ['awaiting_confirmation', true],
    ['awaiting_approval', false],
    ['awaiting_close', false],
    [null, false],
  ])('phase %s: footer shown %s', (phase, shown) => {
    Object.assign(session, { sessionId: 'sess-1', orvaltPhase: phase })
    expect(mountPanel().find('[data-testid="panel-footer"]').exists()).toBe(shown)
  })

  it.each([
    ['panel-continue', 'CONTINUE'],
    ['panel-cancel', 'ABORT'],
  ])('%s sends %s with the profile and folder, and the footer goes', async (testid, message) => {
    Object.assign(session, { sessionId: 'sess-1', orvaltPhase: 'awaiting_confirmation' })
    const wrapper = mountPanel()
    await wrapper.get(`[data-testid="${testid}"]`).trigger('click')
    await flushPromises()
    expect(fake.calls.filter((call) => call.name === 'send_control').map((call) => call.args)).toEqual([
      expect.objectContaining({
        sessionId: 'sess-1',
        message,
        binary: PROFILE.binary,
        configDir: '/cfg',
        workingDir: '/work/p',
      }),
    ])
    expect(wrapper.find('[data-testid="panel-footer"]').exists()).toBe(false)
  })

  it('is disabled while running and sends nothing without a profile', async () => {
    Object.assign(session, { sessionId: 'sess-1', orvaltPhase: 'awaiting_confirmation', running: true })
    const running = mountPanel()
    for (const testid of ['panel-continue', 'panel-cancel']) {
      expect(running.get(`[data-testid="${testid}"]`).attributes()).toHaveProperty('disabled')
    }
    running.unmount()
    session.running = false
    const noProfile = mountPanel({ profile: null })
    await noProfile.get('[data-testid="panel-continue"]').trigger('click')
    await noProfile.get('[data-testid="panel-cancel"]').trigger('click')
    await flushPromises()
    expect(fake.calls.filter((call) => call.name === 'send_control')).toEqual([])
  })
})

describe('collapsing earlier cards', () => {
  it.each([
    ['orvaltAnalysis', []],
    ['orvaltRawNote', []],
    ['orvaltQuestions', ['analysis']],
    ['orvaltPlan', ['analysis', 'questions']],
    ['orvaltReport', ['analysis', 'questions', 'plan']],
    ['orvaltTests', ['analysis', 'questions', 'plan', 'report']],
    ['orvaltClosing', ['analysis', 'questions', 'plan', 'report', 'tests']],
  ])('a new %s collapses %j, and an equal one again', async (key, expected) => {
    const wrapper = mountPanel()
    await showAllCards(wrapper)
    session[key] = { ...payloads()[key] }
    await nextTick()
    expect(collapsedCards(wrapper)).toEqual(expected)
    for (const name of expected) await card(wrapper, name).get('[data-testid="card-header"]').trigger('click')
    expect(collapsedCards(wrapper)).toEqual([])
    session[key] = { ...payloads()[key] }
    await nextTick()
    expect(collapsedCards(wrapper)).toEqual(expected)
  })

  it('collapses nothing when a value turns null', async () => {
    const wrapper = mountPanel()
    await showAllCards(wrapper)
    session.orvaltQuestions = null
    await nextTick()
    expect(card(wrapper, 'questions').exists()).toBe(false)
    expect(collapsedCards(wrapper)).toEqual([])
  })

  it('reopens all seven when the session id changes, and only then', async () => {
    const wrapper = mountPanel()
    Object.assign(session, payloads())
    await nextTick()
    await card(wrapper, 'closing').get('[data-testid="card-header"]').trigger('click')
    await card(wrapper, 'rawNote').get('[data-testid="card-header"]').trigger('click')
    expect(collapsedCards(wrapper)).toHaveLength(7)
    session.running = true
    session.orvaltPhase = 'awaiting_confirmation'
    await nextTick()
    expect(collapsedCards(wrapper)).toHaveLength(7)
    session.sessionId = 'sess-3'
    await nextTick()
    expect(collapsedCards(wrapper)).toEqual([])
  })

  it('after loading a saved session, the earlier cards are collapsed and the closing open', async () => {
    const stored = (n, content) => ({
      id: `00000000-0000-4000-8000-00000000000${n}`,
      atomType: 'OrvaltEvent',
      filePath: null,
      fileType: null,
      action: null,
      content,
      collapsed: false,
      source: 'Stdout',
      receivedAt: '2026-03-05T21:07:00.000Z',
      sessionId: 'saved-1',
    })
    fake.handle('load_session', () => [
      stored(1, 'ANALYSIS\nthe analysis'),
      stored(2, 'PLAN\n- one\n- two'),
      stored(3, 'STEP 1\nfirst done'),
      stored(4, 'REPORT\nthe report'),
      stored(5, 'TESTS\n- it works'),
      stored(6, 'CLOSING\nall done'),
    ])
    const wrapper = mountPanel()
    // The previous session left its closing card closed by hand.
    Object.assign(session, { sessionId: 'sess-1', orvaltClosing: { text: 'old' } })
    await nextTick()
    await card(wrapper, 'closing').get('[data-testid="card-header"]').trigger('click')
    await session.loadSession('saved-1')
    await flushPromises()
    expect(collapsedCards(wrapper)).toEqual(['analysis', 'plan', 'report', 'tests'])
    expect(card(wrapper, 'closing').exists()).toBe(true)
  })
})

describe('cards inside the panel', () => {
  it('keep their local state through a newer payload of their kind', async () => {
    Object.assign(session, {
      sessionId: 'sess-1',
      orvaltPhase: 'awaiting_approval',
      orvaltPlan: { steps: ['a'] },
      orvaltTests: { items: ['x', 'y'] },
    })
    const wrapper = mountPanel()
    await card(wrapper, 'plan').get('[data-testid="plan-modify"]').trigger('click')
    await card(wrapper, 'plan').get('[data-testid="plan-modification"]').setValue('draft')
    await card(wrapper, 'tests').findAll('[data-testid="test-row"]')[1].trigger('click')
    session.orvaltPlan = { steps: ['a', 'b'] }
    session.orvaltTests = { items: ['x', 'y', 'z'] }
    await nextTick()
    expect(card(wrapper, 'plan').get('[data-testid="plan-modification"]').element.value).toBe('draft')
    expect(card(wrapper, 'tests').get('[data-testid="tests-counter"]').text()).toBe('1/3')
  })

  it('passes the closing card buttons out as continueSession and newSession', async () => {
    Object.assign(session, { sessionId: 'sess-1', orvaltClosing: { text: 'done' } })
    const wrapper = mountPanel()
    await wrapper.get('[data-testid="closing-continue"]').trigger('click')
    await wrapper.get('[data-testid="closing-new-session"]').trigger('click')
    expect(wrapper.emitted('continueSession')).toHaveLength(1)
    expect(wrapper.emitted('newSession')).toHaveLength(1)
  })

  it('give the questions and plan cards the phase, profile and folder', async () => {
    Object.assign(session, { sessionId: 'sess-1', orvaltPhase: 'awaiting_answers', orvaltQuestions: { items: ['q'] } })
    const wrapper = mountPanel()
    await wrapper.get('[data-testid="questions-skip"]').trigger('click')
    await flushPromises()
    expect(fake.calls.find((call) => call.name === 'send_control').args).toEqual(
      expect.objectContaining({
        message: 'SKIP_QUESTIONS',
        binary: PROFILE.binary,
        configDir: '/cfg',
        workingDir: '/work/p',
      }),
    )
  })
})
