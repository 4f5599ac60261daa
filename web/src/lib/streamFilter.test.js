import { describe, expect, it } from 'vitest'
import { createVisibleIndex, isVisibleAtom, visibleAtoms } from './streamFilter.js'

let next = 0
const atom = (atomType, content = 'x') => ({ id: `a${next++}`, atomType, content, collapsed: false })

describe('the marker rule', () => {
  it.each([
    ['## PLAN: with steps', '## PLAN:\n1. first\n2. second', false],
    ['**ANALYSIS** between asterisks', 'Intro\n**ANALYSIS**\nthe code is fine', false],
    ['blank lines before the word', '\n\n   QUESTIONS:\n- which?', false],
    ['a marker on a later line', 'Done.\nREPORT: all good', false],
    ['STEP_COMPLETE followed by a blank', 'STEP_COMPLETE 2', false],
    ['AWAITING_CONFIRMATION then a line break', 'Plan ready.\nAWAITING_CONFIRMATION\n', false],
    ['PLANNING is another word', 'PLANNING the next move', true],
    ['TESTS: only', 'TESTS:\n- unit', true],
    ['CLOSING and AWAITING_CLOSE are not markers', 'CLOSING: bye\nAWAITING_CLOSE', true],
    ['a trailing AWAITING_APPROVAL with nothing after it', 'Here is the plan text.\nAWAITING_APPROVAL', true],
    ['lower case', 'plan: soon', true],
    ['a word inside a line', 'the PLAN: is below', true],
  ])('an AgentNote with %s: visible %s', (_, content, visible) => {
    expect(isVisibleAtom(atom('AgentNote', content), false)).toBe(visible)
    expect(isVisibleAtom(atom('AgentNote', content), true)).toBe(visible)
  })

  it.each(['ToolUse', 'OrvaltEvent', 'UserReply', 'Error'])('never hides a %s that begins with "PLAN:"', (atomType) => {
    expect(isVisibleAtom(atom(atomType, 'PLAN:\n1. step'), false)).toBe(true)
  })
})

describe('focus mode', () => {
  it('hides file touches, diffs and tool calls, keeps separators, and brings them back in place', () => {
    const atoms = [
      atom('UserReply', 'prompt'),
      atom('FileTouch', 'a.js'),
      atom('Diff', '[]'),
      atom('ToolUse', 'Bash\n{}'),
      atom('AgentNote', 'thinking'),
      atom('UserReply', '\u0000separator'),
      atom('Error', 'boom'),
      atom('OrvaltEvent', 'PLAN\n1. x'),
    ]
    const types = (list) => list.map((a) => a.atomType)
    expect(types(visibleAtoms(atoms, true))).toEqual(['UserReply', 'AgentNote', 'UserReply', 'Error', 'OrvaltEvent'])
    expect(visibleAtoms(atoms, false)).toEqual(atoms)
  })
})

describe('the filter as the stream runs it', () => {
  const shown = ({ indices, count }, list) => indices.slice(0, count).map((i) => list[i])

  it('follows appends in place, replaced atoms and focus switches, and keeps its answer when nothing visible arrives', () => {
    const update = createVisibleIndex()
    const prompt = atom('UserReply', 'prompt')
    const note = atom('AgentNote', 'thinking')
    const list = [prompt, note]
    const first = update(list, true)
    expect(shown(first, list)).toEqual([prompt, note])

    // The store appends in place.
    list.push(atom('ToolUse', 'Bash\n{}'), atom('AgentNote', 'PLAN:\n1. x'))
    expect(update(list, true)).toBe(first)

    const error = atom('Error', 'boom')
    list.push(error)
    const second = update(list, true)
    expect(second).not.toBe(first)
    expect(shown(second, list)).toEqual([prompt, note, error])

    // A toggle puts a new object in the same place; the positions find it.
    const reopened = { ...note, collapsed: false }
    list[1] = reopened
    list.push(atom('FileTouch', 'a.js'))
    expect(shown(update(list, true), list)).toEqual([prompt, reopened, error])

    expect(shown(update(list, false), list).map((a) => a.atomType)).toEqual([
      'UserReply',
      'AgentNote',
      'ToolUse',
      'Error',
      'FileTouch',
    ])
    const fresh = [error]
    expect(shown(update(fresh, false), fresh)).toEqual([error])
    fresh.length = 0
    expect(update(fresh, false).count).toBe(0)
  })
})
