// The Markdown digest of a stored session: the prompt and replies, the
// marked sections, the errors and a count of file operations. Tool calls,
// patches and touches are only counted. A function of its inputs alone (the
// export date included), so that the same session always gives the same text.

import { markerBySection } from '../lib/markerKinds.js'

const STEP_HEAD = /^(STEP \d+)\n/
const FILE_OPERATIONS = new Set(['FileTouch', 'Diff', 'ToolUse'])

function headingBlock({ sessionId, title, attachments, model, workingDir, date }) {
  const lines = [
    `# ${title || 'Orvalt Session'}`,
    `**Session:** \`${sessionId}\`  `,
    `**Date:** ${date.toISOString().slice(0, 10)}`,
  ]
  if (model) lines.push(`**Model:** ${model}`)
  if (workingDir) lines.push(`**Working dir:** \`${workingDir}\``)
  if (attachments?.length > 0) lines.push(`**Attachments:** ${attachments.map((name) => `\`${name}\``).join(', ')}`)
  lines.push('')
  return lines
}

function sectionLines(content) {
  const step = STEP_HEAD.exec(content)
  if (step) return ['', `### ${step[1]}`, '', content.slice(step[0].length).trim(), '']
  const newline = content.indexOf('\n')
  if (newline < 0) return []
  const heading = markerBySection(content.slice(0, newline))?.heading
  if (!heading) return []
  return ['---', '', `## ${heading}`, '', content.slice(newline + 1).trim(), '']
}

// atoms: the stored atoms in stored order; date: the export's Date.
export function sessionMarkdown({
  atoms,
  sessionId,
  title = '',
  attachments = [],
  model = '',
  workingDir = null,
  date,
}) {
  const lines = headingBlock({ sessionId, title, attachments, model, workingDir, date })
  const sections = atoms.filter((a) => a.atomType === 'OrvaltEvent')
  const replies = atoms.filter((a) => a.atomType === 'UserReply')
  const notes = atoms.filter((a) => a.atomType === 'AgentNote')
  const errors = atoms.filter((a) => a.atomType === 'Error')
  const fileOperations = atoms.filter((a) => FILE_OPERATIONS.has(a.atomType)).length

  if (replies.length > 0) {
    lines.push('---', '', '## Prompt', '', replies[0].content.trim())
    for (const reply of replies.slice(1)) lines.push('', `**User reply:** ${reply.content.trim()}`)
    lines.push('')
  }
  for (const section of sections) lines.push(...sectionLines(section.content))
  // Sections already carry what the agent said; its raw notes are printed
  // only for a session that used no marker at all.
  if (sections.length === 0 && notes.length > 0) {
    lines.push('---', '', '## Response', '')
    for (const note of notes) {
      const text = note.content.trim()
      if (text !== '') lines.push(text, '')
    }
  }
  if (errors.length > 0) {
    lines.push('---', '', '## Errors', '')
    for (const error of errors) lines.push(`> ⚠ ${error.content.trim()}`, '')
  }
  if (fileOperations > 0) lines.push('---', '', `*File operations: ${fileOperations}*`, '')
  return lines.join('\n')
}
