import { describe, expect, it } from 'vitest'
import { actionColor, actionGlyph, fileTypeColor, orvaltEventParts, splitUserReply } from './atomCardParts.js'

describe('splitUserReply', () => {
  it.each([
    ['✓ Plan approved', '✓', 'Plan approved'],
    ['→ Continue', '→', 'Continue'],
    ['✗ Abort', '✗', 'Abort'],
    ['→ Skip questions', '→', 'Skip questions'],
    ['✓', '✓', ''],
    ['✓done and more', '✓done', 'and more'],
    ['hello', '→', 'hello'],
    ['Q1: yes\nQ2: no', '→', 'Q1: yes\nQ2: no'],
    ['', '→', ''],
  ])('%j gives badge %j and body %j', (content, badge, body) => {
    expect(splitUserReply(content)).toEqual({ badge, body })
  })
})

describe('file touch glyphs and colours', () => {
  it.each([
    ['Create', '+', 'var(--color-action-create)'],
    ['Modify', '~', 'var(--color-action-modify)'],
    ['Delete', '\u2212', 'var(--color-action-delete)'],
    [null, '?', 'var(--color-atom-neutral)'],
    ['Rename', '?', 'var(--color-atom-neutral)'],
  ])('%s gives %j', (action, glyph, color) => {
    expect(actionGlyph(action)).toBe(glyph)
    expect(actionColor(action)).toBe(color)
  })

  it.each([
    ['Code', 'var(--color-atom-code)'],
    ['Data', 'var(--color-atom-data)'],
    ['Other', 'var(--color-atom-neutral)'],
    [null, 'var(--color-atom-neutral)'],
  ])('file type %s is drawn in %s', (fileType, color) => {
    expect(fileTypeColor(fileType)).toBe(color)
  })
})

describe('orvaltEventParts', () => {
  it.each([
    ['STEP 2\nfirst\nsecond', 'STEP 2', 'first\nsecond'],
    ['ANALYSIS\n', 'ANALYSIS', ''],
    ['CLOSING', 'CLOSING', ''],
  ])('%j', (content, label, body) => {
    expect(orvaltEventParts(content)).toEqual({ label, body })
  })
})
