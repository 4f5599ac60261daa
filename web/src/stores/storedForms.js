// The texts the page writes for the user's decisions and the marker
// sections. The card rebuild, the Markdown export, the cards and the stream
// filter read the stored sections back by their first line.

import { markerByEvent } from '../lib/markerKinds.js'

// How a payload becomes a section's body; every other kind is one block of
// text.
const LIST_WRITERS = {
  questions: (payload) => payload.items.map((item, i) => `${i + 1}. ${item}`).join('\n'),
  plan: (payload) => payload.steps.join('\n'),
  tests: (payload) => payload.items.join('\n'),
}
const textBody = (payload) => payload.text

// The content of the OrvaltEvent atom for a marker event, or null for an
// event that has no stored form ("orvalt:phase").
export function storedSection(event, payload) {
  if (event === 'orvalt:step_complete') return `STEP ${payload.step}\n${payload.result}`
  const entry = markerByEvent(event)
  if (!entry) return null
  return `${entry.section}\n${(LIST_WRITERS[entry.kind] ?? textBody)(payload)}`
}

const CONTROL_LABELS = {
  APPROVED: '✓ Plan approved',
  CONTINUE: '→ Continue',
  FINALIZE: '→ Finalize',
  ABORT: '✗ Abort',
  SKIP_QUESTIONS: '→ Skip questions',
}

export function controlLabel(message) {
  return Object.hasOwn(CONTROL_LABELS, message) ? CONTROL_LABELS[message] : `→ ${message}`
}

// Answers come as an ordered map: a Map or a plain object in key order.
function pairs(answers) {
  return answers instanceof Map ? [...answers] : Object.entries(answers)
}

export function answersMessage(answers) {
  return `ANSWERS: ${pairs(answers)
    .map(([key, value]) => `${key}=${value}`)
    .join(' ')}`
}

export function answersShown(answers) {
  return pairs(answers)
    .map(([key, value]) => `${key}: ${value}`)
    .join('\n')
}
