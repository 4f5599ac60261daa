// Shared by the card and stream tests: atoms in the parser's forms and a
// mount that passes the store's own atom object, as the stream does, so a
// toggle through the store redraws the card.

import { defineComponent, h } from 'vue'
import { mount } from '@vue/test-utils'
import { useSessionStore } from '../stores/session.js'
import AtomCard from '../components/stream/AtomCard.vue'

let next = 0
export function atom(atomType, content, fields = {}) {
  next += 1
  return {
    id: `00000000-0000-4000-8000-${next.toString(16).padStart(12, '0')}`,
    atomType,
    filePath: null,
    fileType: null,
    action: null,
    content,
    collapsed: ['Diff', 'ToolUse', 'AgentNote'].includes(atomType),
    source: atomType === 'Error' ? 'Stderr' : 'Stdout',
    receivedAt: '2026-03-05T21:07:00.000Z',
    sessionId: 'sess-1',
    ...fields,
  }
}

export function mountCard(card, { focusMode = false } = {}) {
  const store = useSessionStore()
  store.atoms = [...store.atoms.filter((a) => a.id !== card.id), card]
  const Host = defineComponent({
    props: { focusMode: Boolean },
    setup(props) {
      return () => h(AtomCard, { atom: store.atoms.find((a) => a.id === card.id), focusMode: props.focusMode })
    },
  })
  const wrapper = mount(Host, { props: { focusMode } })
  return { wrapper, store, current: () => store.atoms.find((a) => a.id === card.id) }
}

export const text = (wrapper, testid) => wrapper.find(`[data-testid="${testid}"]`).text()
export const has = (wrapper, testid) => wrapper.find(`[data-testid="${testid}"]`).exists()
