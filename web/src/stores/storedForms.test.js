import { describe, expect, it } from 'vitest'
import { answersMessage, answersShown, controlLabel, storedSection } from './storedForms.js'

describe('stored forms of the marker sections', () => {
  it.each([
    ['orvalt:analysis', { text: 'Small repo.\nTwo files.' }, 'ANALYSIS\nSmall repo.\nTwo files.'],
    // The store numbers the items; an agent's own numbering stays inside.
    ['orvalt:questions', { items: ['Which DB?', '2. Keep it?'] }, 'QUESTIONS\n1. Which DB?\n2. 2. Keep it?'],
    ['orvalt:plan', { steps: ['1. Read', '  - sub step'] }, 'PLAN\n1. Read\n  - sub step'],
    ['orvalt:report', { text: 'Done.' }, 'REPORT\nDone.'],
    ['orvalt:tests', { items: ['npx vitest run', 'ctest'] }, 'TESTS\nnpx vitest run\nctest'],
    ['orvalt:step_complete', { result: 'Store written\nand tested', step: 4 }, 'STEP 4\nStore written\nand tested'],
    ['orvalt:closing', { text: 'Bye.' }, 'CLOSING\nBye.'],
    ['orvalt:raw_note', { text: 'Plain answer.' }, 'RAW_NOTE\nPlain answer.'],
    ['orvalt:phase', 'awaiting_close', null],
  ])('%s', (event, payload, content) => {
    expect(storedSection(event, payload)).toBe(content)
  })
})

describe('labels of the control messages', () => {
  it.each([
    ['APPROVED', '✓ Plan approved'],
    ['CONTINUE', '→ Continue'],
    ['FINALIZE', '→ Finalize'],
    ['ABORT', '✗ Abort'],
    ['SKIP_QUESTIONS', '→ Skip questions'],
    ['HELLO', '→ HELLO'],
    ['toString', '→ toString'],
  ])('%s', (message, label) => {
    expect(controlLabel(message)).toBe(label)
  })
})

describe('answers', () => {
  it.each([
    ['a plain object in key order', { Q1: 'a b', Q2: 'c' }],
    [
      'a Map',
      new Map([
        ['Q1', 'a b'],
        ['Q2', 'c'],
      ]),
    ],
  ])('are sent and shown in the map’s order from %s', (_, answers) => {
    expect(answersMessage(answers)).toBe('ANSWERS: Q1=a b Q2=c')
    expect(answersShown(answers)).toBe('Q1: a b\nQ2: c')
  })
})
