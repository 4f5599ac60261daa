import { beforeEach, describe, expect, it } from 'vitest'
import { mount } from '@vue/test-utils'
import { createPinia, setActivePinia } from 'pinia'
import TestsCard from './TestsCard.vue'

beforeEach(() => setActivePinia(createPinia()))

const counter = (wrapper) => wrapper.get('[data-testid="tests-counter"]').text()
const rows = (wrapper) => wrapper.findAll('[data-testid="test-row"]')
const ticked = (wrapper) => rows(wrapper).map((row) => row.classes().includes('is-ticked'))

describe('TestsCard', () => {
  it('counts ticks as rows are flipped', async () => {
    const wrapper = mount(TestsCard, { props: { data: { items: ['a', 'b', 'c'] } } })
    expect(counter(wrapper)).toBe('0/3')
    await rows(wrapper)[1].trigger('click')
    expect(counter(wrapper)).toBe('1/3')
    expect(ticked(wrapper)).toEqual([false, true, false])
    await rows(wrapper)[1].trigger('click')
    expect(counter(wrapper)).toBe('0/3')
    expect(wrapper.emitted('toggle')).toBeUndefined()
  })

  it('keeps ticks by position when the list is replaced', async () => {
    const wrapper = mount(TestsCard, { props: { data: { items: ['a', 'b', 'c'] } } })
    await rows(wrapper)[2].trigger('click')
    await wrapper.setProps({ data: { items: ['x', 'y'] } })
    expect(counter(wrapper)).toBe('0/2')
    await wrapper.setProps({ data: { items: ['p', 'q', 'r', 's'] } })
    expect(ticked(wrapper)).toEqual([false, false, true, false])
    expect(counter(wrapper)).toBe('1/4')
    await rows(wrapper)[3].trigger('click')
    expect(counter(wrapper)).toBe('2/4')
  })
})
