import { afterAll, beforeAll, describe, expect, it } from 'vitest'

const OPEN = 'c0ffee00-1111-4222-8333-444455556666'

function session(id, extra = {}) {
  return {
    id,
    title: `Session ${id}`,
    startedAt: '2026-03-05T21:07:00+00:00',
    command: 'do it',
    atomCount: 3,
    ...extra,
  }
}

describe('start date', () => {
  let formatStartDate
  const savedZone = process.env.TZ

  // The format module is loaded after the zone is pinned, so its formatters
  // take this zone: +05:30 shows that the time is local, not the stored UTC.
  beforeAll(async () => {
    process.env.TZ = 'Asia/Kolkata'
    ;({ formatStartDate } = await import('./sessionRows.js?zone=kolkata'))
  })
  afterAll(() => {
    process.env.TZ = savedZone
  })

  it.each([
    ['2026-03-05T15:37:00+00:00', '05/03/26 21:07'],
    ['2026-12-31T18:45:59.999Z', '01/01/27 00:15'],
    ['2026-01-09T03:04:00+02:00', '09/01/26 06:34'],
    ['', ''],
    ['not a time', ''],
  ])('%j reads %j', (startedAt, shown) => {
    expect(formatStartDate(startedAt)).toBe(shown)
  })
})

describe('rows and texts', async () => {
  const { bodyMessage, sessionName, sessionTooltip, shownSessions } = await import('./sessionRows.js')

  it.each([
    ['the title', { id: OPEN, title: 'Fix the parser' }, 'Fix the parser'],
    ['the id start for a null title', { id: OPEN, title: null }, 'c0ffee00'],
    ['the id start for an empty title', { id: OPEN, title: '' }, 'c0ffee00'],
  ])('names a row by %s', (_, row, name) => {
    expect(sessionName(row)).toBe(name)
  })

  it.each([
    [{ id: OPEN, command: 'refactor <b>x</b>\nthen test' }, `ID: ${OPEN}\nrefactor <b>x</b>\nthen test`],
    [{ id: OPEN, command: null }, `ID: ${OPEN}\n`],
  ])('writes the tooltip of %j', (row, tooltip) => {
    expect(sessionTooltip(row)).toBe(tooltip)
  })

  const saved = [session('s1'), session('s2')]
  const results = [session('r1')]

  it.each([
    ['saved sessions for an empty text', '', null, ['s1', 's2']],
    ['saved sessions for blanks only', '   ', null, ['s1', 's2']],
    ['the results for a text', ' fix ', null, ['r1']],
    ['no placeholder when the open session is listed', '', 's2', ['s1', 's2']],
    ['the placeholder first when the open session is missing', '', OPEN, [OPEN, 's1', 's2']],
    ['the placeholder before results that miss it', 'fix', 's1', ['s1', 'r1']],
  ])('shows %s', (_, searchText, openId, ids) => {
    const rows = shownSessions({ searchText, results, saved, openId, projectId: 'p1' })
    expect(rows.map((row) => row.id)).toEqual(ids)
  })

  it.each([
    ['p1', 'p1'],
    [null, ''],
  ])('makes a placeholder with no date and no atoms (project %s)', (projectId, expected) => {
    const [placeholder] = shownSessions({ searchText: '', results: [], saved, openId: OPEN, projectId })
    expect(placeholder).toEqual({
      id: OPEN,
      projectId: expected,
      startedAt: '',
      command: null,
      title: null,
      workingDir: null,
      atomCount: 0,
      inputTokens: 0,
      outputTokens: 0,
      cacheReadTokens: 0,
      cacheWriteTokens: 0,
      totalCostUsd: null,
      attachments: [],
    })
    expect(sessionName(placeholder)).toBe('c0ffee00')
  })

  it.each([
    [false, '', [], 'Select or create a project to start.'],
    [false, '', saved, 'Select or create a project to start.'],
    [true, '', [], 'No sessions yet.'],
    [true, '  ', [], 'No results.'],
    [true, 'fix', [], 'No results.'],
    [true, 'fix', results, null],
  ])('with a project %s, the text %j and %j rows reads %j', (hasProject, searchText, rows, text) => {
    expect(bodyMessage({ hasProject, searchText, rows })).toBe(text)
  })
})
