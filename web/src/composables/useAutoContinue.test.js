import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import { flushPromises } from '@vue/test-utils'
import { createPinia, setActivePinia } from 'pinia'
import { effectScope, nextTick, ref } from 'vue'
import { createFakeHost } from '../host/fake.js'
import { useSessionStore } from '../stores/session.js'
import { useAutoContinue } from './useAutoContinue.js'

const SESSION = 'sess-auto'
const PROFILES = [{ label: 'main', binary: '/usr/bin/claude', configDir: null, language: 'en' }]

let fake
let session
let scope
let autoApprove
let profileIndex
let workingDir

beforeEach(async () => {
  vi.useFakeTimers({ toFake: ['setTimeout', 'clearTimeout'] })
  setActivePinia(createPinia())
  fake = createFakeHost()
  fake.install()
  for (const name of ['send_control', 'save_local_atom', 'kill_session']) fake.handle(name, () => null)
  fake.handle('list_sessions', () => [])
  fake.handle('run_orvalt', () => SESSION)
  session = useSessionStore()
  // A real start, so the store follows the run's events and knows when it ends.
  await session.startSession('go', PROFILES[0].binary, 'proj-1')
  await flushPromises()
  autoApprove = ref(true)
  profileIndex = ref(0)
  workingDir = ref('/work/p')
  scope = effectScope()
  scope.run(() => useAutoContinue({ autoApprove, profile: () => PROFILES[profileIndex.value] ?? null, workingDir }))
})

afterEach(() => {
  scope.stop()
  vi.useRealTimers()
  vi.restoreAllMocks()
})

const continues = () => fake.calls.filter((call) => call.name === 'send_control').map((call) => call.args)

async function stopAtConfirmation() {
  fake.emit('orvalt:phase', 'awaiting_confirmation', SESSION)
  await nextTick()
}

async function advance(ms) {
  await vi.advanceTimersByTimeAsync(ms)
  await flushPromises()
}

function endRun(event) {
  if (event === 'session:complete') fake.emit('session:complete', SESSION, SESSION)
  else
    fake.emit(
      'session:error',
      { code: 'ERR_BINARY_INVALID', message: 'Binary path is invalid. Check the profile settings.' },
      SESSION,
    )
}

describe('auto-continue after the run has ended', () => {
  beforeEach(async () => {
    endRun('session:complete')
    await flushPromises()
    expect(session.running).toBe(false)
  })

  it('sends CONTINUE at 1500 ms, not at 1499', async () => {
    await stopAtConfirmation()
    await advance(1499)
    expect(continues()).toEqual([])
    await advance(1)
    expect(continues()).toEqual([
      expect.objectContaining({
        sessionId: SESSION,
        message: 'CONTINUE',
        binary: '/usr/bin/claude',
        configDir: null,
        workingDir: '/work/p',
      }),
    ])
  })

  it.each([
    ['the phase changes', () => (session.orvaltPhase = 'awaiting_answers')],
    ['the box is unticked', () => (autoApprove.value = false)],
    ['no profile is at the selected index', () => (profileIndex.value = 3)],
  ])('sends nothing when %s before the timer fires', async (_, change) => {
    await stopAtConfirmation()
    await advance(1000)
    change()
    await advance(500)
    expect(continues()).toEqual([])
  })

  it('starts no timer while the box is unticked at the stop', async () => {
    autoApprove.value = false
    await stopAtConfirmation()
    autoApprove.value = true
    await advance(1500)
    expect(continues()).toEqual([])
  })
})

describe('auto-continue while the run is still going', () => {
  it.each(['session:complete', 'session:error'])(
    'waits for the run to end by %s, then continues once',
    async (event) => {
      await stopAtConfirmation()
      await advance(1500)
      expect(continues()).toEqual([])
      await advance(10000)
      expect(continues()).toEqual([])
      endRun(event)
      await advance(0)
      expect(continues()).toEqual([expect.objectContaining({ message: 'CONTINUE' })])
      await advance(30000)
      expect(continues()).toHaveLength(1)
    },
  )

  it('checks again after the wait', async () => {
    await stopAtConfirmation()
    await advance(1500)
    autoApprove.value = false
    endRun('session:complete')
    await advance(0)
    expect(continues()).toEqual([])
  })

  it('sends nothing when the run is still going after 30 s', async () => {
    await stopAtConfirmation()
    await advance(1500 + 30000)
    endRun('session:complete')
    await advance(0)
    expect(continues()).toEqual([])
  })
})
