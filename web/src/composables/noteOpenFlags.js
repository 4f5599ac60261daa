import { inject, provide, reactive } from 'vue'

// The open flag of an agent note outside focus mode. The stream renders only
// the cards near the view, so a card is unmounted when it scrolls away; the
// flag therefore lives with the stream, keyed by atom id, and a card that
// comes back finds it as the user left it. Only closed notes are recorded:
// every note starts open.

const KEY = Symbol('note-open-flags')

function createNoteOpenFlags() {
  const closed = reactive(new Set())
  return {
    isOpen: (id) => !closed.has(id),
    toggle(id) {
      if (closed.has(id)) closed.delete(id)
      else closed.add(id)
    },
  }
}

export function provideNoteOpenFlags() {
  const flags = createNoteOpenFlags()
  provide(KEY, flags)
  return flags
}

// A card outside any stream (a test, the gallery) keeps its own flags.
export function useNoteOpenFlags() {
  return inject(KEY, null) ?? createNoteOpenFlags()
}
