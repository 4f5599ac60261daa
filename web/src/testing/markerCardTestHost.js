// Test-only: what every marker-card test stands on — fake timeouts, a fresh
// Pinia, the in-memory host answering the two commands the cards send, and a
// session that is open.

import { vi } from 'vitest'
import { createPinia, setActivePinia } from 'pinia'
import { createFakeHost } from '../host/fake.js'
import { useSessionStore } from '../stores/session.js'

export function setUpCardHost() {
  vi.useFakeTimers({ toFake: ['setTimeout', 'clearTimeout'] })
  setActivePinia(createPinia())
  const fake = createFakeHost()
  fake.install()
  fake.handle('send_control', () => null)
  fake.handle('save_local_atom', () => null)
  const session = useSessionStore()
  session.sessionId = 'sess-1'
  return { fake, session }
}

export function tearDownCardHost() {
  vi.useRealTimers()
  vi.restoreAllMocks()
}

// A payload for a marker kind, in the shape its card takes.
const LIST_SAMPLES = {
  questions: { items: ['Which database?', 'Keep the old table?'] },
  plan: { steps: ['Read the store', 'Write the table'] },
  tests: { items: ['npx vitest run', 'ctest'] },
}
export const markerSample = (kind) => LIST_SAMPLES[kind] ?? { text: `The ${kind} text.` }
