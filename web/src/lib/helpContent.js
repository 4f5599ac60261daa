// The guide's fixed content. A description is a list of parts: plain text,
// or { em } for a word the guide stresses.

import { SHORTCUTS } from './keyBindings.js'

export const FLOWS = Object.freeze([
  {
    name: 'Standard',
    chips: [
      { label: 'Analysis' },
      { label: 'Plan' },
      { label: 'Approve', highlighted: true },
      { label: 'Steps' },
      { label: 'Report' },
      { label: 'Close' },
    ],
    description: [
      'orvalt analyzes the request, proposes a numbered plan, and waits for your approval before executing anything. After each step it reports progress, then produces a final report and a verification checklist.',
    ],
  },
  {
    name: 'Questions',
    chips: [
      { label: 'Analysis' },
      { label: 'Questions', highlighted: true },
      { label: 'Your answers' },
      { label: 'Plan…' },
    ],
    description: [
      'When the task is ambiguous, orvalt asks clarifying questions before planning. Answer them in the composer — the session resumes automatically.',
    ],
  },
  {
    name: 'Step-by-step',
    chips: [
      { label: 'Step 1' },
      { label: 'Confirm', highlighted: true },
      { label: 'Step 2' },
      { label: 'Confirm', highlighted: true },
      { label: '…' },
    ],
    description: [
      'Uncheck ',
      { em: 'Auto-approve steps' },
      ' in the composer to confirm each step manually before it executes. Useful for long or sensitive tasks.',
    ],
  },
  {
    name: 'Continue',
    chips: [{ label: 'Session done' }, { label: 'Continue', highlighted: true }, { label: 'New prompt, same context' }],
    description: [
      'After a session closes, ',
      { em: 'Continue' },
      ' reopens the composer on the same session. Claude retains context from the previous exchange. Use ',
      { em: 'New session' },
      ' to start fresh.',
    ],
  },
])

export const GUIDE_SHORTCUTS = SHORTCUTS.map(({ cap, description }) => ({ cap, description }))

export const INTERFACE_ROWS = Object.freeze([
  { label: 'Left panel', description: 'Session history — click to load, search with the input at the top' },
  { label: 'Center stream', description: 'Live atom feed — file changes, tool calls, agent notes, diffs' },
  { label: 'Right panel', description: 'Structured orvalt output — analysis, plan, report, tests' },
  {
    label: 'Focus mode',
    description: 'Hides low-signal atoms (tool calls, file touches) — shows only decisions and errors',
  },
  { label: 'Working dir', description: 'Root directory Claude can read and modify.' },
])
