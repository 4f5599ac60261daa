// The texts the page writes for the user's decisions and the marker
// sections. The card rebuild, the Markdown export, the cards and the stream
// filter read the stored sections back by their first line.

const TEXT_KINDS = {
  'orvalt:analysis': 'ANALYSIS',
  'orvalt:report': 'REPORT',
  'orvalt:closing': 'CLOSING',
  'orvalt:raw_note': 'RAW_NOTE',
}

// The content of the OrvaltEvent atom for a marker event, or null for an
// event that has no stored form ("orvalt:phase").
export function storedSection(event, payload) {
  if (event in TEXT_KINDS) return `${TEXT_KINDS[event]}\n${payload.text}`
  switch (event) {
    case 'orvalt:questions':
      return `QUESTIONS\n${payload.items.map((item, i) => `${i + 1}. ${item}`).join('\n')}`
    case 'orvalt:plan':
      return `PLAN\n${payload.steps.join('\n')}`
    case 'orvalt:tests':
      return `TESTS\n${payload.items.join('\n')}`
    case 'orvalt:step_complete':
      return `STEP ${payload.step}\n${payload.result}`
    default:
      return null
  }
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
  return `ANSWERS: ${pairs(answers).map(([key, value]) => `${key}=${value}`).join(' ')}`
}

export function answersShown(answers) {
  return pairs(answers).map(([key, value]) => `${key}: ${value}`).join('\n')
}
