import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import { flushPromises, mount } from '@vue/test-utils'
import { nextTick } from 'vue'
import { readFileSync } from 'node:fs'
import { fileURLToPath } from 'node:url'
import { dirname, join } from 'node:path'
import { createFakeHost } from '../../host/fake.js'
import { HOSTILE_LINE } from '../../../fixtures/runs/hostile.js'
import UsageModal from './UsageModal.vue'

const PROFILE = { label: 'work', binary: '/opt/claude', configDir: '/h/.claude-work', language: null }
const REPORT = {
  sections: [
    { percent: 85, resets: '9pm (Europe/Rome)', spent: null, title: 'Current session' },
    { percent: 50, resets: null, spent: null, title: 'Current week' },
    { percent: 49, resets: null, spent: '$4.20 / $50.00 spent', title: 'Extra usage' },
  ],
}

function deferred() {
  let resolve, reject
  const promise = new Promise((ok, fail) => {
    resolve = ok
    reject = fail
  })
  return { promise, resolve, reject }
}

// The value a colour token holds in the global style sheet (read from disk:
// the test run drops the content of imported style sheets).
const globalCss = readFileSync(join(dirname(fileURLToPath(import.meta.url)), '../../styles/global.css'), 'utf8')
// The raw value a token stands for, through the tokens it names.
function token(name) {
  const match = globalCss.match(new RegExp(`${name.replace(/[-]/g, '\\-')}:\\s*([^;]+);`))
  const value = match?.[1].trim()
  const named = value?.match(/^var\((--[\w-]+)\)$/)
  return named ? token(named[1]) : value
}
const tokenOf = (style) => token(style.match(/var\((--[\w-]+)\)/)?.[1] ?? '')

const $ = (testid) => document.body.querySelector(`[data-testid="${testid}"]`)
const $$ = (testid) => [...document.body.querySelectorAll(`[data-testid="${testid}"]`)]
const text = (testid) => $(testid)?.textContent.trim() ?? null

let fake
let requests
let wrapper

// Every call of the command gets its own pending answer, settled by the test.
function answerByHand() {
  requests = []
  fake.handle('get_claude_usage', () => {
    const pending = deferred()
    requests.push(pending)
    return pending.promise
  })
}

function mountUsage(props = {}) {
  wrapper = mount(UsageModal, { props: { open: false, profile: PROFILE, ...props }, attachTo: document.body })
  return wrapper
}

async function reopen() {
  await wrapper.setProps({ open: false })
  await wrapper.setProps({ open: true })
}

beforeEach(() => {
  vi.useFakeTimers({ toFake: ['setTimeout', 'clearTimeout', 'setInterval', 'clearInterval'] })
  fake = createFakeHost()
  fake.install()
  answerByHand()
})

afterEach(() => {
  wrapper?.unmount()
  wrapper = null
  vi.useRealTimers()
  document.body.replaceChildren()
  delete window.__pwned
})

describe('waiting', () => {
  it('shows the counter from 5 s, cancel from 15 s and gives up at 60 s', async () => {
    mountUsage({ open: true })
    await flushPromises()
    expect(text('usage-loading')).toContain('fetching usage')

    await vi.advanceTimersByTimeAsync(4000)
    expect($('usage-elapsed')).toBeNull()
    await vi.advanceTimersByTimeAsync(1000)
    expect(text('usage-elapsed')).toBe('5s')
    expect($('usage-cancel')).toBeNull()
    await vi.advanceTimersByTimeAsync(9000)
    expect($('usage-cancel')).toBeNull()
    await vi.advanceTimersByTimeAsync(1000)
    expect(text('usage-elapsed')).toBe('15s')
    expect(text('usage-cancel')).toBe('cancel')

    await vi.advanceTimersByTimeAsync(44999)
    expect($('usage-loading')).not.toBeNull()
    await vi.advanceTimersByTimeAsync(1)
    expect($('usage-loading')).toBeNull()
    expect(text('usage-error')).toBe('Request timed out (60s).')
  })

  it('ignores an answer that arrives just after the deadline', async () => {
    mountUsage({ open: true })
    await vi.advanceTimersByTimeAsync(60000)
    requests[0].resolve(REPORT)
    await flushPromises()
    expect(text('usage-error')).toBe('Request timed out (60s).')
    expect($$('usage-section')).toEqual([])
  })

  it('cancels at once, and the later answer changes nothing', async () => {
    mountUsage({ open: true })
    await vi.advanceTimersByTimeAsync(15000)
    $('usage-cancel').click()
    await nextTick()
    expect(text('usage-error')).toBe('Cancelled.')

    requests[0].resolve(REPORT)
    await flushPromises()
    await vi.advanceTimersByTimeAsync(60000)
    expect(text('usage-error')).toBe('Cancelled.')
    expect($$('usage-section')).toEqual([])
  })

  it('follows only the newest request after a close while waiting', async () => {
    mountUsage({ open: true })
    await vi.advanceTimersByTimeAsync(7000)
    await reopen()
    expect(requests).toHaveLength(2)
    expect($('usage-elapsed')).toBeNull()
    await vi.advanceTimersByTimeAsync(4000)
    expect($('usage-elapsed')).toBeNull()

    // The abandoned request answers while the new one still waits.
    requests[0].resolve({ sections: [{ percent: 1, resets: null, spent: null, title: 'Stale' }] })
    await flushPromises()
    expect($('usage-loading')).not.toBeNull()

    requests[1].resolve(REPORT)
    await flushPromises()
    expect($$('usage-section').map((s) => s.querySelector('div').textContent)).toEqual([
      'Current session',
      'Current week',
      'Extra usage',
    ])
    // Neither the old deadline nor the old ticker outlives its request.
    await vi.advanceTimersByTimeAsync(60000)
    expect($('usage-error')).toBeNull()
  })

  it('keeps the result over a close, and clears it at the next opening', async () => {
    mountUsage({ open: true })
    requests[0].resolve(REPORT)
    await flushPromises()
    await wrapper.setProps({ open: false })
    expect($('usage-dialog')).toBeNull()
    await wrapper.setProps({ open: true })
    expect($$('usage-section')).toEqual([])
    expect($('usage-loading')).not.toBeNull()
    expect($('usage-elapsed')).toBeNull()
  })

  it('leaves no timer behind when it goes away while waiting', async () => {
    mountUsage({ open: true })
    wrapper.unmount()
    wrapper = null
    expect(vi.getTimerCount()).toBe(0)
  })
})

describe('the command', () => {
  it.each([
    [null, { binary: null, configDir: null }],
    [
      { label: 'x', binary: '/b/claude', configDir: null, language: null },
      { binary: '/b/claude', configDir: null },
    ],
    [PROFILE, { binary: '/opt/claude', configDir: '/h/.claude-work' }],
  ])('is asked with the profile %j as %j', async (profile, args) => {
    mountUsage({ open: true, profile })
    expect(fake.calls).toEqual([{ name: 'get_claude_usage', args }])
  })

  it('shows its failure text as it stands', async () => {
    fake.handle('get_claude_usage', () => {
      throw 'claude binary not found'
    })
    mountUsage({ open: true, profile: null })
    await flushPromises()
    expect(text('usage-error')).toBe('claude binary not found')
  })

  it('shows a hostile failure text literally, without making elements', async () => {
    fake.handle('get_claude_usage', () => {
      throw HOSTILE_LINE
    })
    mountUsage({ open: true })
    await flushPromises()
    const error = $('usage-error')
    expect(error.textContent).toBe(HOSTILE_LINE)
    expect(error.children).toHaveLength(0)
    expect(document.body.querySelector('img, script, b')).toBeNull()
    expect(window.__pwned).toBeUndefined()
  })
})

describe('the report', () => {
  async function showReport(sections) {
    mountUsage({ open: true })
    requests[0].resolve({ sections })
    await flushPromises()
  }

  it.each([
    [85, '#e06c75'],
    [80, '#e06c75'],
    [50, '#e5a338'],
    [79, '#e5a338'],
    [49, '#4caf50'],
    [0, '#4caf50'],
  ])('draws %i per cent in %s', async (percent, colour) => {
    await showReport([{ percent, resets: null, spent: null, title: 'Current session' }])
    const fill = $('usage-fill')
    expect(tokenOf(fill.getAttribute('style'))).toBe(colour)
    expect(fill.style.width).toBe(`${percent}%`)
    expect(text('usage-percent')).toBe(`${percent}%`)
  })

  it('fills the track at 120 but reads the number as reported', async () => {
    await showReport([{ percent: 120, resets: null, spent: null, title: 'Current week' }])
    expect($('usage-fill').style.width).toBe('100%')
    expect(text('usage-percent')).toBe('120%')
  })

  it('shows no bar row for a null percent, only the texts it has', async () => {
    await showReport([{ percent: null, resets: 'Jan 1', spent: '$1.00 / $5.00 spent', title: 'Extra usage' }])
    expect($('usage-bar-row')).toBeNull()
    expect(text('usage-spent')).toBe('$1.00 / $5.00 spent')
    expect(text('usage-resets')).toBe('Resets Jan 1')
  })

  it('says "no data available" for a report without sections', async () => {
    await showReport([])
    expect(text('usage-empty')).toBe('no data available')
  })
})

describe('closing', () => {
  it('closes on the backdrop and the ×, not on a click inside', async () => {
    mountUsage({ open: true })
    $('usage-dialog').click()
    expect(wrapper.emitted('close')).toBeUndefined()
    $('usage-backdrop').click()
    $('usage-close').click()
    expect(wrapper.emitted('close')).toHaveLength(2)
  })
})
