import { describe, expect, it } from 'vitest'
import { planCopyText, profileArgs, questionsCopyText, stepCompletions, testsCopyText } from './markerCards.js'

describe('copy formats', () => {
  it.each([
    ['questions', () => questionsCopyText(['a', 'b']), 'Q1: a\n\nQ2: b'],
    ['questions keep the agent numbering', () => questionsCopyText(['1. a']), 'Q1: 1. a'],
    ['plan', () => planCopyText(['s', 't']), '1. s\n2. t'],
    ['tests', () => testsCopyText(['a', 'b'], [true, false]), '[x] a\n[ ] b'],
    [
      'tests with ticks shorter than the list',
      () => testsCopyText(['a', 'b', 'c'], [false, true]),
      '[ ] a\n[x] b\n[ ] c',
    ],
    ['an empty list', () => planCopyText([]), ''],
  ])('%s', (_, make, expected) => {
    expect(make()).toBe(expected)
  })
})

describe('stepCompletions', () => {
  const steps = 3
  it.each([
    ['matches positions from 1', [{ step: 2, result: 'done' }], [null, 'done', null]],
    [
      'step 0 and steps beyond the list tick nothing',
      [
        { step: 0, result: 'x' },
        { step: 4, result: 'y' },
      ],
      [null, null, null],
    ],
    [
      'the first entry for a position gives the result',
      [
        { step: 1, result: 'first' },
        { step: 1, result: 'second' },
      ],
      ['first', null, null],
    ],
    ['numbers given as text still match', [{ step: '3', result: 'r' }], [null, null, 'r']],
    ['an empty result still ticks', [{ step: 1, result: '' }], ['', null, null]],
  ])('%s', (_, completed, results) => {
    expect(stepCompletions(completed, steps).map((entry) => (entry ? entry.result : null))).toEqual(results)
  })
})

describe('profileArgs', () => {
  it.each([
    [{ binary: 'claude', configDir: '/c' }, '/w', ['claude', '/c', '/w']],
    [{ binary: 'claude', configDir: null }, '', ['claude', undefined, undefined]],
    [{ binary: 'claude' }, undefined, ['claude', undefined, undefined]],
  ])('%j in %j', (profile, workingDir, expected) => {
    expect(profileArgs(profile, workingDir)).toEqual(expected)
  })
})
