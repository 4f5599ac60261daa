// Stores the page's own atoms without waiting for them. A new session's row
// is written by its run only after the run has prepared (a context query can
// take seconds), so the prompt atom, saved as soon as the run is answered,
// can fail with a missing row. Such an atom is sent again, same atom and id
// (the store ignores a second copy), on each next event of its session, and
// a last time when its run has ended.

import { invoke } from '../host/index.js'

const isMissingRow = (error) => String(error).includes('FOREIGN KEY constraint failed')

export function createLocalAtomSaver() {
  // Atom id -> { atom, inFlight, again, last }, while the atom is not stored
  // and its session's row may still come.
  const waiting = new Map()

  function attempt(entry) {
    entry.inFlight = true
    const final = entry.last
    entry.again = false
    invoke('save_local_atom', { atom: entry.atom }).then(
      () => waiting.delete(entry.atom.id),
      (error) => {
        entry.inFlight = false
        // Other failures are not the missing row; they stay ignored.
        if (!isMissingRow(error)) {
          waiting.delete(entry.atom.id)
        } else if (final) {
          waiting.delete(entry.atom.id)
          console.error('save_local_atom:', error, entry.atom.id)
        } else if (entry.again || entry.last) {
          attempt(entry)
        }
      },
    )
  }

  return {
    save(atom) {
      const entry = { atom, inFlight: false, again: false, last: false }
      waiting.set(atom.id, entry)
      attempt(entry)
    },
    // An event of the session arrived; `last` when its run sends no more.
    retry(sessionId, { last = false } = {}) {
      if (!sessionId) return
      for (const entry of waiting.values()) {
        if (entry.atom.sessionId !== sessionId) continue
        if (last) entry.last = true
        if (entry.inFlight) entry.again = true
        else attempt(entry)
      }
    },
  }
}
