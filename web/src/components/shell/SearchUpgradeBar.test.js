import { afterEach, describe, expect, it } from 'vitest'
import { flushPromises, mount } from '@vue/test-utils'
import { createFakeHost } from '../../host/fake.js'
import SearchUpgradeBar from './SearchUpgradeBar.vue'

describe('SearchUpgradeBar', () => {
  let wrapper
  afterEach(() => wrapper?.unmount())

  async function mounted() {
    const host = createFakeHost()
    host.install()
    wrapper = mount(SearchUpgradeBar)
    await flushPromises()
    return host
  }

  it('shows the count while the step runs and goes when it has finished', async () => {
    const host = await mounted()
    expect(wrapper.find('[data-testid="search-upgrade"]').exists()).toBe(false)

    const cases = [
      { payload: { done: 20000, total: 1000000 }, count: '20,000 / 1,000,000', width: '2%' },
      { payload: { done: 999999, total: 1000000 }, count: '999,999 / 1,000,000', width: '99%' },
      // A payload the bar cannot read leaves what it shows.
      { payload: { done: 'x', total: 1000000 }, count: '999,999 / 1,000,000', width: '99%' },
      { payload: null, count: '999,999 / 1,000,000', width: '99%' },
    ]
    for (const { payload, count, width } of cases) {
      host.emit('search:upgrade', payload)
      await flushPromises()
      expect(wrapper.get('[data-testid="search-upgrade-count"]').text()).toBe(count)
      expect(wrapper.get('[data-testid="search-upgrade-fill"]').attributes('style')).toContain(`width: ${width}`)
    }

    host.emit('search:upgrade', { done: 1000000, total: 1000000 })
    await flushPromises()
    expect(wrapper.find('[data-testid="search-upgrade"]').exists()).toBe(false)
  })

  it('stays hidden, and fails nothing, when the event cannot be subscribed', async () => {
    const host = createFakeHost()
    host.install()
    window.__ORVALT_HOST__ = { ...host.bridge, listen: () => Promise.reject('refused') }
    wrapper = mount(SearchUpgradeBar)
    await flushPromises()
    expect(wrapper.find('[data-testid="search-upgrade"]').exists()).toBe(false)
  })

  it('stops listening when it goes', async () => {
    const host = await mounted()
    expect(host.listenerCount('search:upgrade')).toBe(1)
    wrapper.unmount()
    wrapper = null
    expect(host.listenerCount('search:upgrade')).toBe(0)
  })
})
