import { describe, expect, it } from 'vitest'
import { rebuildCards } from './cardRebuild.js'

const section = (content) => ({ atomType: 'OrvaltEvent', content })
const EMPTY = {
  orvaltAnalysis: null,
  orvaltQuestions: null,
  orvaltPlan: null,
  orvaltPhase: null,
  orvaltReport: null,
  orvaltTests: null,
  orvaltClosing: null,
  orvaltRawNote: null,
  completedSteps: [],
}

describe('the card rebuild from stored sections', () => {
  it.each([
    ['a later analysis wins', ['ANALYSIS\nfirst', 'ANALYSIS\n  second  '], { orvaltAnalysis: { text: 'second' } }],
    [
      'steps accumulate in stored order',
      ['STEP 1\na', 'STEP 3\nc', 'STEP 2\nb'],
      {
        completedSteps: [
          { step: 1, result: 'a' },
          { step: 3, result: 'c' },
          { step: 2, result: 'b' },
        ],
      },
    ],
    [
      'step 12 keeps both of its lines',
      ['STEP 12\n  line one\nline two \n'],
      { completedSteps: [{ step: 12, result: 'line one\nline two' }] },
    ],
    [
      'numbered questions with an empty line between',
      ['QUESTIONS\n1. Which DB?\n\n2.   Keep it?'],
      { orvaltQuestions: { items: ['Which DB?', 'Keep it?'] } },
    ],
    [
      'plan bullets need white space; rules and blanks go',
      ['PLAN\n- a\n* b\n---\n\n-word\n1. keep the number'],
      { orvaltPlan: { steps: ['a', 'b', '-word', '1. keep the number'] } },
    ],
    [
      'a tests dash goes even before a word',
      ['TESTS\n-word\n- npx vitest\n---'],
      { orvaltTests: { items: ['word', 'npx vitest'] } },
    ],
    [
      'report, closing and raw note are trimmed',
      ['REPORT\n r \n', 'CLOSING\n\nc', 'RAW_NOTE\n n '],
      { orvaltReport: { text: 'r' }, orvaltClosing: { text: 'c' }, orvaltRawNote: { text: 'n' } },
    ],
    ['lists left empty set nothing', ['QUESTIONS\n\n', 'PLAN\n---\n- ', 'TESTS\n-'], {}],
    [
      'a list left empty does not clear an earlier one',
      ['PLAN\n1. a', 'PLAN\n---'],
      { orvaltPlan: { steps: ['1. a'] } },
    ],
    [
      'kinds it does not know, and lines without a body, are passed over',
      ['AWAITING_CLOSE', 'STEP x\ny', 'STEP 2', 'analysis\nlower case', 'ANALYSIS'],
      {},
    ],
  ])('%s', (_, contents, expected) => {
    expect(rebuildCards(contents.map(section))).toEqual({ ...EMPTY, ...expected })
  })

  it('reads only OrvaltEvent atoms and never rebuilds the phase', () => {
    const atoms = [
      { atomType: 'AgentNote', content: 'ANALYSIS\nfrom a note' },
      { atomType: 'UserReply', content: 'REPORT\nfrom the user' },
      section('PLAN\n1. a'),
    ]
    expect(rebuildCards(atoms)).toEqual({ ...EMPTY, orvaltPlan: { steps: ['1. a'] } })
  })
})
