import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import { flushPromises, mount } from '@vue/test-utils'
import { setUpCardHost, tearDownCardHost } from '../../testing/markerCardTestHost.js'
import PlanCard from './PlanCard.vue'

const PROFILE = { label: 'main', binary: 'claude', configDir: null, language: 'en' }
const steps = (n) => Array.from({ length: n }, (_, i) => `step ${i + 1}`)

let fake
let session

beforeEach(() => {
  ;({ fake, session } = setUpCardHost())
})

afterEach(tearDownCardHost)

function mountPlan(props = {}) {
  return mount(PlanCard, {
    props: { data: { steps: steps(6) }, phase: 'awaiting_approval', profile: PROFILE, ...props },
  })
}

const banner = (wrapper) => wrapper.find('[data-testid="plan-banner"]')

describe('model banner', () => {
  it.each([
    ['6 steps, sonnet, awaiting approval, open', {}, 'sonnet', true],
    ['5 steps', { data: { steps: steps(5) } }, 'sonnet', false],
    ['another phase', { phase: 'awaiting_confirmation' }, 'sonnet', false],
    ['no phase', { phase: null }, 'sonnet', false],
    ['model already opus', {}, 'opus', false],
    ['card collapsed', { collapsed: true }, 'sonnet', false],
  ])('%s: shown %s', (_, props, model, shown) => {
    session.sessionModel = model
    expect(banner(mountPlan(props)).exists()).toBe(shown)
  })

  it('counts the steps and comes back when the card reopens', async () => {
    const wrapper = mountPlan({ data: { steps: steps(7) } })
    expect(banner(wrapper).text()).toContain('⚡ Complex task (7 steps) — a stronger model may give better results')
    await wrapper.setProps({ collapsed: true })
    expect(banner(wrapper).exists()).toBe(false)
    await wrapper.setProps({ collapsed: false })
    expect(banner(wrapper).exists()).toBe(true)
  })

  it.each([
    ['plan-banner-opus', 'opus'],
    ['plan-banner-fable', 'fable'],
    ['plan-banner-dismiss', 'sonnet'],
  ])('%s sets the model to %s, hides the banner for good and sends nothing', async (testid, model) => {
    const wrapper = mountPlan()
    await wrapper.get(`[data-testid="${testid}"]`).trigger('click')
    expect(session.sessionModel).toBe(model)
    expect(banner(wrapper).exists()).toBe(false)
    session.sessionModel = 'sonnet'
    await wrapper.setProps({ collapsed: true })
    await wrapper.setProps({ collapsed: false })
    expect(banner(wrapper).exists()).toBe(false)
    expect(fake.calls.filter((call) => call.name !== 'save_local_atom')).toEqual([])
  })
})

describe('steps', () => {
  it('ticks rows by position, with the first result for that position', () => {
    const wrapper = mountPlan({
      data: { steps: ['3. agent numbering', 'second', 'third'] },
      completedSteps: [
        { step: 0, result: 'never shown' },
        { step: 2, result: 'line one\nline two' },
        { step: 2, result: 'a later report' },
        { step: 3, result: '' },
        { step: 9, result: 'beyond the list' },
      ],
    })
    const rows = wrapper.findAll('[data-testid="plan-step"]')
    expect(rows.map((row) => row.find('[data-testid="step-tick"]').exists())).toEqual([false, true, true])
    expect(rows[0].text()).toBe('13. agent numbering')
    expect(rows[1].get('[data-testid="step-result"]').element.textContent).toBe('line one\nline two')
    expect(rows[2].find('[data-testid="step-result"]').exists()).toBe(false)
    expect(wrapper.text()).not.toContain('never shown')
    expect(wrapper.text()).not.toContain('beyond the list')
  })
})

describe('approval row and modification form', () => {
  it('shows Approve and Modify only while awaiting approval, with the waiting line while running', async () => {
    const wrapper = mountPlan({ phase: 'awaiting_confirmation' })
    expect(wrapper.find('[data-testid="plan-approve"]').exists()).toBe(false)
    await wrapper.setProps({ phase: 'awaiting_approval' })
    expect(wrapper.find('[data-testid="plan-waiting"]').exists()).toBe(false)
    session.running = true
    await flushPromises()
    expect(wrapper.get('[data-testid="plan-waiting"]').text()).toBe('Waiting for Claude to finish…')
  })

  it('Modify opens and closes the form, which outlives a phase change', async () => {
    const wrapper = mountPlan()
    const form = () => wrapper.find('[data-testid="plan-form"]')
    await wrapper.get('[data-testid="plan-modify"]').trigger('click')
    expect(form().exists()).toBe(true)
    await wrapper.get('[data-testid="plan-modification"]').setValue('keep me')
    await wrapper.setProps({ phase: 'awaiting_confirmation' })
    expect(form().exists()).toBe(true)
    expect(wrapper.get('[data-testid="plan-modification"]').element.value).toBe('keep me')
    await wrapper.setProps({ phase: 'awaiting_approval' })
    await wrapper.get('[data-testid="plan-modify"]').trigger('click')
    expect(form().exists()).toBe(false)
  })

  it('Send is disabled for blank text, then trims, empties and closes the form', async () => {
    const wrapper = mountPlan()
    await wrapper.get('[data-testid="plan-modify"]').trigger('click')
    await wrapper.get('[data-testid="plan-modification"]').setValue('   \n ')
    expect(wrapper.get('[data-testid="plan-send"]').attributes()).toHaveProperty('disabled')
    await wrapper.get('[data-testid="plan-modification"]').setValue('\n  fewer steps ')
    await wrapper.get('[data-testid="plan-send"]').trigger('click')
    await flushPromises()
    expect(fake.calls.find((call) => call.name === 'send_control').args.message).toBe('MODIFY_PLAN: fewer steps')
    expect(wrapper.find('[data-testid="plan-form"]').exists()).toBe(false)
    // The continuation it started has ended.
    session.running = false
    await flushPromises()
    await wrapper.get('[data-testid="plan-modify"]').trigger('click')
    expect(wrapper.get('[data-testid="plan-modification"]').element.value).toBe('')
  })

  it('shows the missing-profile error for 4000 ms, restarted by a second error', async () => {
    const wrapper = mountPlan({ profile: null })
    const error = () => wrapper.find('[data-testid="plan-error"]')
    await wrapper.get('[data-testid="plan-approve"]').trigger('click')
    expect(error().text()).toBe('⚠ No profile selected — open Settings and choose a profile.')
    vi.advanceTimersByTime(3000)
    await wrapper.get('[data-testid="plan-approve"]').trigger('click')
    vi.advanceTimersByTime(3999)
    await flushPromises()
    expect(error().exists()).toBe(true)
    vi.advanceTimersByTime(1)
    await flushPromises()
    expect(error().exists()).toBe(false)
  })
})
