// Which atoms the stream shows. Agent notes that carry a protocol section are
// drawn by the protocol panel as cards, so the stream leaves them out; focus
// mode further keeps only what the user reads (events, replies, errors and
// notes).

// The leading run may hold line breaks, so blank lines before the word do not
// matter; the word must be followed by "*", ":" or white space, so a word at
// the very end of a note, or "PLANNING", is no marker. TESTS, CLOSING and
// AWAITING_CLOSE are deliberately absent.
const MARKER_LINE =
  /(?:^|\n)[#*\s]*(?:ANALYSIS|QUESTIONS|PLAN|REPORT|STEP_COMPLETE|AWAITING_ANSWERS|AWAITING_APPROVAL|AWAITING_CONFIRMATION)[*:\s]/

const FOCUS_TYPES = new Set(['OrvaltEvent', 'UserReply', 'Error', 'AgentNote'])

export const SEPARATOR_CONTENT = '\u0000separator'

// An atom's content never changes once made, so the marker test is done once
// per atom object: a 10,000-atom session is filtered again on every batch.
const markerCache = new WeakMap()

export function hasMarkerLine(content) {
  return MARKER_LINE.test(content ?? '')
}

function isMarkedNote(atom) {
  if (atom.atomType !== 'AgentNote') return false
  let marked = markerCache.get(atom)
  if (marked === undefined) {
    marked = hasMarkerLine(atom.content)
    markerCache.set(atom, marked)
  }
  return marked
}

export function isSeparator(atom) {
  return atom.atomType === 'UserReply' && atom.content === SEPARATOR_CONTENT
}

export function isVisibleAtom(atom, focusMode) {
  if (isMarkedNote(atom)) return false
  return !focusMode || FOCUS_TYPES.has(atom.atomType)
}

export function visibleAtoms(atoms, focusMode) {
  return atoms.filter((atom) => isVisibleAtom(atom, focusMode))
}

// The filter as the stream runs it. A session grows by appending to the same
// list (the session store pushes in place), so only the atoms added since the
// last call are tested: the work of a batch does not grow with the session,
// which matters when 10,000 atoms are on screen and 50 more arrive a second.
// The answer holds positions in the list, not atoms, so a card always gets
// the list's current object (a toggle replaces an atom in its place). The
// same answer object comes back while nothing visible was added. A new list,
// a shorter one or a switch of focus mode starts again from the top.
//
// The answer is { indices, count }: the first `count` entries of `indices`
// are the positions of the visible atoms, in list order.
export function createVisibleIndex() {
  let source = null
  let focus = null
  let scanned = 0
  let indices = []
  let answer = null

  return function update(atoms, focusMode) {
    if (atoms !== source || focusMode !== focus || atoms.length < scanned) {
      source = atoms
      focus = focusMode
      scanned = 0
      indices = []
      answer = null
    }
    const before = indices.length
    for (let i = scanned; i < atoms.length; i += 1) {
      if (isVisibleAtom(atoms[i], focusMode)) indices.push(i)
    }
    scanned = atoms.length
    if (answer === null || indices.length !== before) answer = { indices, count: indices.length }
    return answer
  }
}
