// Rebuilds the marker cards of a stored session from its OrvaltEvent atoms
// (their stored forms: a kind line, a line feed, the body), in one pass.

import { MARKER_KINDS, markerBySection } from '../lib/markerKinds.js'

const STEP_HEAD = /^STEP (\d+)\n/

const lines = (text) => text.split('\n')
const onlyDashes = (line) => /^-+$/.test(line)

function questionItems(body) {
  return lines(body)
    .map((line) => line.replace(/^\d+\.\s*/, '').trim())
    .filter((line) => line !== '')
}

// A bullet needs white space after it: "-word" is a step that begins with
// a dash, not a bullet.
function planSteps(body) {
  return lines(body)
    .map((line) => line.replace(/^[-*]\s+/, '').trim())
    .filter((line) => line !== '' && !onlyDashes(line))
}

function testItems(body) {
  return lines(body)
    .map((line) => line.replace(/^-\s*/, '').trim())
    .filter((line) => line !== '' && !onlyDashes(line))
}

// A list section gives a card only when a line is left.
const listPayload = (key, list) => (list.length > 0 ? { [key]: list } : null)

// How a section's body becomes its card's payload; every other kind is one
// block of text.
const LIST_READERS = {
  questions: (body) => listPayload('items', questionItems(body)),
  plan: (body) => listPayload('steps', planSteps(body)),
  tests: (body) => listPayload('items', testItems(body)),
}
const textPayload = (body) => ({ text: body.trim() })

export function emptyCards() {
  return {
    ...Object.fromEntries(MARKER_KINDS.map((entry) => [entry.field, null])),
    orvaltPhase: null,
    completedSteps: [],
  }
}

// The cards as the last atom of each kind left them; steps accumulate. The
// phase is never rebuilt: a stored session waits for no decision.
export function rebuildCards(atoms) {
  const cards = emptyCards()
  for (const atom of atoms) {
    if (atom.atomType !== 'OrvaltEvent') continue
    const content = atom.content
    const step = STEP_HEAD.exec(content)
    if (step) {
      cards.completedSteps.push({ step: Number(step[1]), result: content.slice(step[0].length).trim() })
      continue
    }
    const newline = content.indexOf('\n')
    if (newline < 0) continue
    const entry = markerBySection(content.slice(0, newline))
    if (!entry) continue
    const payload = (LIST_READERS[entry.kind] ?? textPayload)(content.slice(newline + 1))
    if (payload) cards[entry.field] = payload
  }
  return cards
}
