import { describe, expect, it } from 'vitest'
import { readPatch } from './diffPatch.js'

const LINES = [' keep', '-old', '+new one', '+new two']
const EXPECTED = [
  { kind: 'header', text: '@@ -1,2 +1,3 @@' },
  { kind: 'context', text: ' keep' },
  { kind: 'removed', text: '-old' },
  { kind: 'added', text: '+new one' },
  { kind: 'added', text: '+new two' },
]
const camel = { oldStart: 1, oldLines: 2, newStart: 1, newLines: 3, lines: LINES }
const snake = { old_start: 1, old_lines: 2, new_start: 1, new_lines: 3, lines: LINES }

describe('readPatch', () => {
  it.each([
    ['the agent form, indented as the parser writes it', JSON.stringify([camel], null, 2)],
    ['snake_case keys', JSON.stringify([snake])],
    ['under hunks', JSON.stringify({ hunks: [camel] })],
    ['under patches', JSON.stringify({ patches: [camel] })],
    ['under diffs', JSON.stringify({ diffs: [snake] })],
    ['hunks present but null falls to patches', JSON.stringify({ hunks: null, patches: [camel] })],
  ])('reads one hunk: %s', (_, content) => {
    expect(readPatch(content)).toEqual(EXPECTED)
  })

  it.each([
    [
      'an explicit 0 wins over the other spelling',
      { oldStart: 0, old_start: 7, oldLines: 0, old_lines: 9, newStart: 1, newLines: 1, lines: ['+a'] },
      '@@ -0,0 +1,1 @@',
    ],
    [
      'null camelCase falls to snake_case',
      { oldStart: null, old_start: 4, oldLines: 1, newStart: 4, newLines: 1, lines: [' x'] },
      '@@ -4,1 +4,1 @@',
    ],
    ['missing counts are 0', { lines: ['+a'] }, '@@ -0,0 +0,0 @@'],
    [
      'counts without lines still show their header',
      { oldStart: 3, oldLines: 1, newStart: 3, newLines: 0 },
      '@@ -3,1 +3,0 @@',
    ],
  ])('header: %s', (_, hunk, header) => {
    expect(readPatch(JSON.stringify([hunk]))[0]).toEqual({ kind: 'header', text: header })
  })

  it('keeps hunks in order and drops an empty one between them', () => {
    const empty = { oldStart: 5, oldLines: 0, newStart: 5, newLines: 0, lines: [] }
    const second = { oldStart: 9, oldLines: 1, newStart: 10, newLines: 1, lines: ['-b', '+c'] }
    const texts = readPatch(JSON.stringify([camel, empty, second])).map((line) => line.text)
    expect(texts).toEqual(['@@ -1,2 +1,3 @@', ...LINES, '@@ -9,1 +10,1 @@', '-b', '+c'])
  })

  it('a null element voids every hunk and the raw lines are shown instead', () => {
    // Compact JSON holds no line that opens with "+", "-" or a blank.
    expect(readPatch(JSON.stringify([camel, null]))).toEqual([{ kind: 'empty', text: 'no changes' }])
    // Indented JSON does: its blank-led lines are all that is left to show.
    const indented = JSON.stringify([camel, null], null, 2)
    const lines = readPatch(indented)
    expect(lines.some((line) => line.kind === 'header')).toBe(false)
    expect(lines.map((line) => line.text)).toEqual(indented.split('\n').filter((line) => line.startsWith(' ')))
  })

  it('reads plain unified diff text line by line, file headers kept and "@@" left out', () => {
    const text = [
      'diff --git a/x b/x',
      '--- a/x',
      '+++ b/x',
      '@@ -1,2 +1,2 @@',
      ' same',
      '-gone',
      '+came',
      'trailer',
    ].join('\n')
    expect(readPatch(text)).toEqual([
      { kind: 'removed', text: '--- a/x' },
      { kind: 'added', text: '+++ b/x' },
      { kind: 'context', text: ' same' },
      { kind: 'removed', text: '-gone' },
      { kind: 'added', text: '+came' },
    ])
  })

  it.each([
    ['an empty text', ''],
    ['text without diff lines', 'nothing to see'],
    ['an empty list', '[]'],
    ['only empty hunks', JSON.stringify([{ oldStart: 0, oldLines: 0, newStart: 0, newLines: 0, lines: [] }])],
    ['an object without hunks', JSON.stringify({ other: [camel] })],
    ['a JSON number', '42'],
    ['a hunk whose count is a text', JSON.stringify([{ ...camel, oldLines: '2' }])],
  ])('nothing usable gives "no changes": %s', (_, content) => {
    expect(readPatch(content)).toEqual([{ kind: 'empty', text: 'no changes' }])
  })
})
