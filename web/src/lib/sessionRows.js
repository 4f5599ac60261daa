// What the session panel shows for a list of sessions: which rows, and the
// texts of each row. Kept apart from the components so the rules can be
// checked without rendering.

const dateFormat = new Intl.DateTimeFormat('en-GB', {
  day: '2-digit',
  month: '2-digit',
  year: '2-digit',
})
const timeFormat = new Intl.DateTimeFormat('en-GB', {
  hour: '2-digit',
  minute: '2-digit',
  hourCycle: 'h23',
})

// "05/03/26 21:07" in local time. Date and time are formatted apart and
// joined by one blank, because one format call puts ", " between them.
export function formatStartDate(startedAt) {
  if (!startedAt) return ''
  const date = new Date(startedAt)
  // An unreadable time must not take the whole list down with a RangeError.
  if (Number.isNaN(date.getTime())) return ''
  return `${dateFormat.format(date)} ${timeFormat.format(date)}`
}

export function sessionName(session) {
  return session.title || session.id.slice(0, 8)
}

export function sessionTooltip(session) {
  return `ID: ${session.id}\n${session.command ?? ''}`
}

// The row that stands for the open session while the shown list lacks it:
// a new session with no atoms yet, a search that misses it, or another
// project chosen while it stays open.
export function placeholderSession(id, projectId) {
  return {
    id,
    projectId: projectId ?? '',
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
  }
}

export function shownSessions({ searchText, results, saved, openId, projectId }) {
  const list = searchText.trim() ? results : saved
  if (!openId || list.some((session) => session.id === openId)) return list
  return [placeholderSession(openId, projectId), ...list]
}

// The body's line in place of rows, or null while there are rows to show.
// Without a project no rows show at all, not even the open session's.
export function bodyMessage({ hasProject, searchText, rows }) {
  if (!hasProject) return 'Select or create a project to start.'
  if (rows.length) return null
  // Any text counts here, blanks included: the user asked for something.
  return searchText ? 'No results.' : 'No sessions yet.'
}
