// Reads the patch of a Diff atom into display lines. The parser stores the
// agent's hunk list as JSON; older or foreign contents may be plain unified
// diff text, so a content that yields no hunk falls back to its raw lines.
// Nothing here throws: a content that cannot be read shows "no changes".

export const NO_CHANGES = 'no changes'

function lineKind(text) {
  if (text.startsWith('+')) return 'added'
  if (text.startsWith('-')) return 'removed'
  return 'context'
}

function parseJson(text) {
  try {
    return { ok: true, value: JSON.parse(text) }
  } catch {
    return { ok: false }
  }
}

function isObject(value) {
  return value !== null && typeof value === 'object' && !Array.isArray(value)
}

function hunkList(value) {
  if (isObject(value)) value = value.hunks ?? value.patches ?? value.diffs
  return Array.isArray(value) ? value : []
}

// A key counts when present and not null, so an explicit 0 is used rather
// than passed over to the other spelling. A value of another type makes the
// hunk unreadable.
function count(hunk, camel, snake) {
  const value = hunk[camel] ?? hunk[snake] ?? 0
  return typeof value === 'number' ? value : undefined
}

function readHunk(element) {
  if (!isObject(element)) return null
  const hunk = {
    oldStart: count(element, 'oldStart', 'old_start'),
    oldLines: count(element, 'oldLines', 'old_lines'),
    newStart: count(element, 'newStart', 'new_start'),
    newLines: count(element, 'newLines', 'new_lines'),
    lines: Array.isArray(element.lines) ? element.lines.filter((line) => typeof line === 'string') : [],
  }
  if (Object.values(hunk).includes(undefined)) return null
  return hunk
}

// One unreadable element voids the whole list: a half-shown patch would
// read as the complete change.
function readHunks(content) {
  const parsed = parseJson(content)
  if (!parsed.ok) return []
  const hunks = []
  for (const element of hunkList(parsed.value)) {
    const hunk = readHunk(element)
    if (hunk === null) return []
    if (hunk.lines.length === 0 && hunk.oldLines === 0 && hunk.newLines === 0) continue
    hunks.push(hunk)
  }
  return hunks
}

// [{ kind, text }] with kind one of 'header', 'added', 'removed', 'context',
// 'empty'.
export function readPatch(content) {
  const text = typeof content === 'string' ? content : ''
  const hunks = readHunks(text)
  if (hunks.length > 0) {
    return hunks.flatMap((hunk) => [
      { kind: 'header', text: `@@ -${hunk.oldStart},${hunk.oldLines} +${hunk.newStart},${hunk.newLines} @@` },
      ...hunk.lines.map((line) => ({ kind: lineKind(line), text: line })),
    ])
  }
  const raw = text
    .split(/\r?\n/)
    .filter((line) => line.startsWith('+') || line.startsWith('-') || line.startsWith(' '))
    .map((line) => ({ kind: lineKind(line), text: line }))
  if (raw.length > 0) return raw
  return [{ kind: 'empty', text: NO_CHANGES }]
}
