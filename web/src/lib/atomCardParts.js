// The small derived texts and colours of an atom card.

const FILE_TYPE_VARS = {
  Code: '--color-atom-code',
  Config: '--color-atom-config',
  Markup: '--color-atom-markup',
  Style: '--color-atom-style',
  Build: '--color-atom-build',
  Data: '--color-atom-data',
}

const ACTIONS = {
  Create: { glyph: '+', colorVar: '--color-action-create' },
  Modify: { glyph: '~', colorVar: '--color-action-modify' },
  // U+2212, the minus sign: a hyphen reads as a bullet beside a path.
  Delete: { glyph: '\u2212', colorVar: '--color-action-delete' },
}

const NEUTRAL = '--color-atom-neutral'

export function fileTypeColor(fileType) {
  return `var(${FILE_TYPE_VARS[fileType] ?? NEUTRAL})`
}

export function actionGlyph(action) {
  return ACTIONS[action]?.glyph ?? '?'
}

export function actionColor(action) {
  return `var(${ACTIONS[action]?.colorVar ?? NEUTRAL})`
}

export function firstLine(text) {
  const value = text ?? ''
  const newline = value.indexOf('\n')
  return newline === -1 ? value : value.slice(0, newline)
}

// The kind line of a protocol event, then its body.
export function orvaltEventParts(content) {
  const [label, ...rest] = (content ?? '').split('\n')
  return { label, body: rest.join('\n') }
}

const REPLY_GLYPHS = new Set(['\u2713', '\u2192', '\u2717'])

// "✓ Plan approved" is badge "✓" and body "Plan approved"; a text that does
// not open with one of the three glyphs is the user's own words under "→".
export function splitUserReply(content) {
  const text = content ?? ''
  if (!REPLY_GLYPHS.has(text.charAt(0))) return { badge: '\u2192', body: text }
  const blank = text.indexOf(' ')
  if (blank === -1) return { badge: text, body: '' }
  return { badge: text.slice(0, blank), body: text.slice(blank + 1) }
}

// An error that carries no text of its own shows its badge alone.
export function errorHasDetail(content) {
  return content !== '' && content !== 'error'
}
