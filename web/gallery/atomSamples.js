// Atoms of every kind for the atom-card and atom-stream gallery sections, in
// the forms the parser and the session store make them.

import { fixtureId, makeAtom } from '../fixtures/runs/index.js'

export const SAMPLE_SESSION_ID = '5e2d8c4a-1b3f-4a6e-9c7d-2f0e1d3c4b5a'

let next = 0x900
function atom(atomType, content, fields = {}) {
  next += 1
  return makeAtom(atomType, content, {
    id: fixtureId(next),
    receivedAt: new Date(Date.UTC(2026, 2, 5, 21, 7, 0) + next * 1000).toISOString(),
    sessionId: SAMPLE_SESSION_ID,
    ...fields,
  })
}

const toolInput = (name, input) => `${name}\n${JSON.stringify(input, null, 2)}`

export const HUNKS = [
  {
    lines: [" import { ref } from 'vue'", '-const count = 0', '+const count = ref(0)', "+const label = ref('')"],
    newLines: 3,
    newStart: 1,
    oldLines: 2,
    oldStart: 1,
  },
  {
    lines: [' export function reset() {', '-  count = 0', '+  count.value = 0', ' }'],
    newLines: 3,
    newStart: 12,
    oldLines: 3,
    oldStart: 11,
  },
]

export function fileTouches() {
  return [
    atom('FileTouch', 'web/src/stores/session.js', {
      filePath: 'web/src/stores/session.js',
      fileType: 'Code',
      action: 'Create',
    }),
    atom('FileTouch', 'web/vite.config.js', { filePath: 'web/vite.config.js', fileType: 'Config', action: 'Modify' }),
    atom('FileTouch', 'docs/old-notes.md', { filePath: 'docs/old-notes.md', fileType: 'Markup', action: 'Delete' }),
    atom('FileTouch', 'web/src/styles/global.css', {
      filePath: 'web/src/styles/global.css',
      fileType: 'Style',
      action: 'Modify',
    }),
    atom('FileTouch', 'CMakeLists.txt', { filePath: 'CMakeLists.txt', fileType: 'Build', action: 'Modify' }),
    atom('FileTouch', 'fixtures/runs.json', { filePath: 'fixtures/runs.json', fileType: 'Data', action: 'Create' }),
    atom('FileTouch', 'LICENSE', { filePath: 'LICENSE', fileType: null, action: null }),
  ]
}

export function diffs() {
  return {
    closed: atom('Diff', JSON.stringify(HUNKS, null, 2), {
      filePath: 'web/src/counter.js',
      fileType: 'Code',
      collapsed: true,
    }),
    open: atom('Diff', JSON.stringify(HUNKS, null, 2), {
      filePath: 'web/src/counter.js',
      fileType: 'Code',
      collapsed: false,
    }),
    empty: atom('Diff', '[]', { filePath: 'web/src/empty.js', fileType: 'Code', collapsed: false }),
  }
}

export function toolUses() {
  return {
    closed: atom(
      'ToolUse',
      toolInput('Bash', { command: 'npx vitest run src/components', description: 'Run the component tests' }),
    ),
    open: atom(
      'ToolUse',
      toolInput('Edit', {
        file_path: 'web/src/App.vue',
        new_string: '<AtomStream :focus-mode="focusMode" />',
        old_string: '<main />',
      }),
      {
        collapsed: false,
      },
    ),
    agent: atom(
      'ToolUse',
      toolInput('Agent', { description: 'Survey the stores', prompt: 'List every store and its actions.' }),
    ),
    nameOnly: atom('ToolUse', 'TodoRead', { collapsed: false }),
  }
}

export function errors() {
  return {
    detail: atom(
      'Error',
      'Command failed: npm test\n  exit code 1\n  2 tests failed in src/components/AtomCard.test.js',
    ),
    closed: atom('Error', 'Rate limit reached\nRetry in 30 s', { collapsed: true }),
    bare: atom('Error', 'error'),
  }
}

export function events() {
  return {
    plan: atom('OrvaltEvent', 'PLAN\n1. Write the atom cards\n2. Write the stream\n3. Look at the gallery'),
    step: atom('OrvaltEvent', 'STEP 2\nThe stream follows the newest atoms and windows long sessions.'),
  }
}

export function replies() {
  return {
    prompt: atom('UserReply', 'Add the atom stream to the centre panel, with focus mode.'),
    approved: atom('UserReply', '✓ Plan approved'),
    next: atom('UserReply', '→ Continue'),
    abort: atom('UserReply', '✗ Abort'),
  }
}

export function notes() {
  return {
    long: atom(
      'AgentNote',
      'I read the store and the fake host first.\nThe stream needs only the store; the cards read the settings for the diff option.\nNext I write the filter and its tests.',
    ),
    short: atom('AgentNote', 'Done with the filter.', { collapsed: false }),
  }
}

export function separator() {
  return atom('UserReply', '\u0000separator')
}

// A small finished session: a prompt, the agent's work and its decisions.
export function sessionAtoms() {
  const t = toolUses()
  const d = diffs()
  const e = events()
  const r = replies()
  return [
    r.prompt,
    notes().long,
    t.closed,
    ...fileTouches().slice(0, 2),
    d.closed,
    e.plan,
    r.approved,
    separator(),
    atom('UserReply', 'Now make the chips fade.'),
    e.step,
    errors().detail,
  ]
}
