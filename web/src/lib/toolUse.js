// The parts of a ToolUse atom: the parser writes the tool's name, a line
// break, then the tool's input as indented JSON. Contents that are not of
// that form are shown as they are; nothing here throws.

const SUMMARY_KEYS = ['description', 'command', 'path', 'file_path', 'pattern', 'query']

function parseJson(text) {
  try {
    return { ok: true, value: JSON.parse(text) }
  } catch {
    return { ok: false }
  }
}

function splitFirstLine(content) {
  const text = typeof content === 'string' ? content : ''
  const newline = text.indexOf('\n')
  return newline === -1 ? { first: text, rest: null } : { first: text.slice(0, newline), rest: text.slice(newline + 1) }
}

export function toolName(content) {
  return splitFirstLine(content).first.trim()
}

// "key: value" from the first of the summary keys that holds a non-blank
// string, or null.
export function toolSummary(content) {
  const { rest } = splitFirstLine(content)
  if (rest === null) return null
  const parsed = parseJson(rest.trim())
  const input = parsed.ok ? parsed.value : null
  if (input === null || typeof input !== 'object' || Array.isArray(input)) return null
  for (const key of SUMMARY_KEYS) {
    const value = input[key]
    if (typeof value === 'string' && value.trim() !== '') return `${key}: ${value.trim()}`
  }
  return null
}

// The body: { blocks: [{ key, value }] } for an object or array input (an
// array keyed by position), else { whole: content } with the name line kept.
export function toolBody(content) {
  const text = typeof content === 'string' ? content : ''
  const { rest } = splitFirstLine(text)
  const parsed = parseJson(rest ?? text)
  if (!parsed.ok || parsed.value === null || typeof parsed.value !== 'object') return { whole: text }
  const blocks = Object.entries(parsed.value).map(([key, value]) => ({
    key,
    value: typeof value === 'string' ? value : JSON.stringify(value, null, 2),
  }))
  return { blocks }
}

// The body as the one preformatted text it is drawn as: "key:" then the
// value, blocks separated by one blank line.
export function toolBodyText(content) {
  const body = toolBody(content)
  if ('whole' in body) return body.whole
  return body.blocks.map((block) => `${block.key}:\n${block.value}`).join('\n\n')
}
