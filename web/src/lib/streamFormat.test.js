import { describe, expect, it } from 'vitest'
import { fmt, formatCost, formatStartedAt, modelLabel } from './streamFormat.js'

describe('fmt', () => {
  it.each([
    [999 + 1, '1.0k'],
    [999, '999'],
    [512, '512'],
    [0, '0'],
    [1234, '1.2k'],
    [1250000, '1250.0k'],
    [-300, '-300'],
  ])('%d gives %s', (count, text) => {
    expect(fmt(count)).toBe(text)
  })
})

describe('formatStartedAt', () => {
  it.each([
    ['2026-03-05T21:07:00Z', 'UTC', 'Mar 5, 2026, 09:07 PM'],
    ['2026-03-05T21:07:00+00:00', 'America/New_York', 'Mar 5, 2026, 04:07 PM'],
    ['2026-01-01T00:05:00.123Z', 'UTC', 'Jan 1, 2026, 12:05 AM'],
    ['2026-03-05T23:30:00Z', 'Europe/Rome', 'Mar 6, 2026, 12:30 AM'],
  ])('%s in %s', (startedAt, timeZone, text) => {
    expect(formatStartedAt(startedAt, timeZone)).toBe(text)
  })

  it('shows an unreadable time as it stands', () => {
    expect(formatStartedAt('yesterday')).toBe('yesterday')
  })
})

describe('formatCost and modelLabel', () => {
  it.each([
    [0.5, '$0.5000'],
    [1.23456, '$1.2346'],
    [0, null],
    [null, null],
    [undefined, null],
  ])('cost %s gives %s', (cost, text) => {
    expect(formatCost(cost)).toBe(text)
  })

  it.each([
    ['fable', 'Fable'],
    ['opus', 'Opus'],
    ['anything', 'Opus'],
  ])('model %s reads %s', (model, label) => {
    expect(modelLabel(model)).toBe(label)
  })
})
