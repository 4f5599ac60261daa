// Agent transcripts for the page benchmark, as fake-agent scenario steps.
//
// Each generator knows how many stored atoms every line it writes turns into
// (the runner's parser gives one atom per text block or tool call, two for
// an edit result with a patch, one for a failed result), so a session of an
// exact size can be asked for. Marker sections become OrvaltEvent atoms that
// the page itself stores, one per section.

// A small deterministic generator: the same seed gives the same transcript,
// so two runs of the benchmark measure the same work.
function random(seed) {
  let state = seed >>> 0
  return () => {
    state = (state + 0x6d2b79f5) >>> 0
    let t = state
    t = Math.imul(t ^ (t >>> 15), t | 1)
    t ^= t + Math.imul(t ^ (t >>> 7), t | 61)
    return ((t ^ (t >>> 14)) >>> 0) / 4294967296
  }
}

const FILES = [
  'src/parser/lexer.rs',
  'src/parser/grammar.rs',
  'src/store/session.rs',
  'web/src/components/Toolbar.vue',
  'web/src/stores/cart.js',
  'web/src/styles/layout.css',
  'config/app.toml',
  'package.json',
  'docs/architecture.md',
  'scripts/release.sh',
  'tests/integration/api_test.py',
  'Makefile',
]

const SENTENCES = [
  'The lexer already tracks line numbers, so the error can point at the token.',
  'I will read the grammar first to see where the precedence table lives.',
  'This function is called from three places; only one of them passes a span.',
  'The test fails because the fixture still uses the old field name.',
  'Renaming the option keeps the configuration file backwards compatible.',
  'The build script copies the assets before the bundle is hashed.',
  'Looking at the store, the session row is written before its first atom.',
  'The cache key ignores the locale, which explains the stale translation.',
  'Next I will run the focused tests and then the whole suite.',
  'That change also needs a note in the architecture document.',
  'The component re-renders on every keystroke because the prop is a new array.',
  'Both call sites agree on the unit now: milliseconds everywhere.',
]

const COMMANDS = ['cargo test -p parser', 'npm run lint', 'git diff --stat', 'make check', 'pytest -q tests/integration', 'rg -n "span" src']

function pick(rand, list) {
  return list[Math.floor(rand() * list.length)]
}

function paragraph(rand, sentences) {
  const parts = []
  for (let i = 0; i < sentences; i++) parts.push(pick(rand, SENTENCES))
  return parts.join(' ')
}

function assistant(content, usage) {
  const message = { id: 'msg_bench', type: 'message', role: 'assistant', model: 'claude-test-1', content }
  if (usage) message.usage = { input_tokens: 1200, output_tokens: 80, cache_read_input_tokens: 9000, cache_creation_input_tokens: 0 }
  return { out: JSON.stringify({ type: 'assistant', message }) }
}

function note(text, usage = false) {
  return assistant([{ type: 'text', text }], usage)
}

function toolCall(rand, n) {
  const file = pick(rand, FILES)
  const kind = n % 5
  let name
  let input
  if (kind === 0) [name, input] = ['Read', { file_path: `/work/project/${file}`, limit: 200, offset: 1 }]
  else if (kind === 1) [name, input] = ['Bash', { command: pick(rand, COMMANDS), description: 'Run the checks', timeout: 120000 }]
  else if (kind === 2) [name, input] = ['Grep', { pattern: 'fn parse_[a-z]+', path: 'src', output_mode: 'content', '-n': true }]
  else if (kind === 3)
    [name, input] = ['Edit', { file_path: `/work/project/${file}`, old_string: 'let span = None;', new_string: 'let span = Some(token.span);' }]
  else [name, input] = ['Glob', { pattern: '**/*.rs', path: '/work/project' }]
  return assistant([{ type: 'tool_use', id: `toolu_${n}`, name, input }], n % 4 === 0)
}

function toolResult(n) {
  // What the agent reports for a read or a command: no atom of its own.
  return {
    out: JSON.stringify({
      type: 'user',
      message: { role: 'user', content: [{ type: 'tool_result', tool_use_id: `toolu_${n}`, content: 'ok' }] },
    }),
  }
}

function patchLines(rand, size) {
  const lines = []
  for (let i = 0; i < size; i++) {
    const r = rand()
    const text = `    ${pick(rand, ['let span = token.span;', 'return Err(error);', 'items.push(item);', 'count += 1;', '}'])}`
    lines.push(r < 0.3 ? `-${text}` : r < 0.6 ? `+${text}` : ` ${text}`)
  }
  return lines
}

// An edit: a file touch and a diff with its patch.
function editResult(rand, n) {
  const filePath = pick(rand, FILES)
  const hunks = []
  const count = 1 + (n % 3)
  for (let h = 0; h < count; h++) {
    const start = 10 + h * 40
    hunks.push({ oldStart: start, oldLines: 7, newStart: start, newLines: 8, lines: patchLines(rand, 6 + (n % 7)) })
  }
  return { out: JSON.stringify({ type: 'user', tool_use_result: { type: 'modify', filePath, structuredPatch: hunks } }) }
}

// A new file: a file touch alone.
function createResult(rand) {
  const filePath = `${pick(rand, ['src/', 'web/src/', 'tests/'])}new_${Math.floor(rand() * 1000)}.${pick(rand, ['rs', 'js', 'py'])}`
  return { out: JSON.stringify({ type: 'user', tool_use_result: { type: 'create', filePath, content: 'fn main() {}\n' } }) }
}

function failedResult(rand) {
  return {
    out: JSON.stringify({
      type: 'result',
      subtype: 'error_during_execution',
      is_error: true,
      result: `Command failed with exit code 1: ${pick(rand, COMMANDS)}\nerror[E0308]: mismatched types`,
    }),
  }
}

// One unit of ordinary work: a few notes, tool calls, their results, edits.
// Answers the steps and the number of atoms each step makes.
function workUnit(rand, n, { errors }) {
  const steps = []
  steps.push([note(paragraph(rand, 1 + (n % 3)), true), 1])
  steps.push([toolCall(rand, n), 1])
  steps.push([toolResult(n), 0])
  steps.push([note(paragraph(rand, 2)), 1])
  steps.push([toolCall(rand, n + 3), 1])
  steps.push([editResult(rand, n), 2])
  if (n % 3 === 0) steps.push([{ flood: 3, tag: `checking item`, usage_every: 3 }, 3])
  if (n % 4 === 1) steps.push([createResult(rand), 1])
  steps.push([toolCall(rand, n + 1), 1])
  steps.push([toolResult(n + 1), 0])
  if (errors && n % 40 === 39) steps.push([failedResult(rand), 1])
  return steps
}

// Fills `atoms` stored atoms with work, cutting the last unit to fit.
function work(rand, atoms, options, first = 0) {
  const steps = []
  let made = 0
  for (let n = first; made < atoms; n++) {
    for (const [step, count] of workUnit(rand, n, options)) {
      if (count === 0) {
        steps.push(step)
        continue
      }
      if (made + count > atoms) {
        // Fill the rest with single notes.
        while (made < atoms) {
          steps.push(note(paragraph(rand, 1)))
          made += 1
        }
        return steps
      }
      steps.push(step)
      made += count
    }
  }
  return steps
}

// A whole stored session of exactly `total` atoms: the prompt, an analysis,
// a plan awaiting approval, `planSteps` steps each closed by a confirmation
// stop, then the report, the tests and the closing text. Every section is a
// note of its own and is closed at once (by the next marker or a stop), so a
// section holds only its own text.
export function sessionScenario(total, { planSteps = 12, seed = 1, errors = true, pauseMs = 1500 } = {}) {
  const rand = random(seed)
  const sections = 2 + planSteps + 3 // the page stores one atom for each
  const prompt = 1
  const fixed = 2 + 1 + planSteps * 2 + 3 // marker notes and stop notes
  const free = total - prompt - sections - fixed
  if (free < planSteps + 1) throw new Error(`a session of ${total} atoms is too small for ${planSteps} steps`)
  const steps = []
  const plan = Array.from({ length: planSteps }, (_, i) => `${i + 1}. ${pick(rand, SENTENCES)}`)
  steps.push(note(`ANALYSIS:\n${paragraph(rand, 4)}`, true))
  steps.push(note(`PLAN:\n${plan.join('\n')}`))
  steps.push(note('AWAITING_APPROVAL'))
  steps.push({ sleep_ms: pauseMs })
  const share = Math.floor(free / planSteps)
  let n = 0
  for (let s = 1; s <= planSteps; s++) {
    const atoms = s === planSteps ? free - share * (planSteps - 1) : share
    steps.push(...work(rand, atoms, { errors }, n))
    n += 1000
    steps.push(note(`STEP_COMPLETE: ${s} ${pick(rand, SENTENCES)}`))
    steps.push(note('AWAITING_CONFIRMATION'))
    // The page stamps the section's atom when it handles the event; without
    // a pause, an agent this fast would have had its next hundreds of atoms
    // stamped first, and the stored order would put the step after them.
    steps.push({ sleep_ms: pauseMs })
  }
  steps.push(note(`REPORT:\n${paragraph(rand, 5)}`))
  steps.push(note(`TESTS:\n- parser tests pass\n- store tests pass\n- lint is clean`))
  steps.push(note(`CLOSING:\n${paragraph(rand, 2)}`))
  steps.push({
    out: JSON.stringify({ type: 'result', subtype: 'success', is_error: false, total_cost_usd: 1.2345, usage: { input_tokens: 50000, output_tokens: 9000 } }),
  })
  return { steps, expectedAtoms: total }
}

// Work written at `rate` atoms a second for `seconds` (no failures: a failed
// result ends a real turn). Each line is followed by a pause in proportion
// to the atoms it made, so the rate holds at every scale.
export function streamSteps({ rate, seconds, seed = 7, first = 0 }) {
  const rand = random(seed)
  const steps = []
  const atoms = Math.round(rate * seconds)
  for (const step of work(rand, atoms, { errors: false }, first)) {
    steps.push(step)
    const made = atomsOf(step)
    if (made > 0) steps.push({ sleep_ms: Math.round((1000 * made) / rate) })
  }
  return steps
}

function atomsOf(step) {
  if (step.flood) return step.flood
  if (!step.out) return 0
  const line = JSON.parse(step.out)
  if (line.type === 'assistant') return line.message.content.length
  if (line.type === 'user') {
    const result = line.tool_use_result
    if (!result) return 0
    return (result.type ? 1 : 0) + (result.structuredPatch?.length ? 1 : 0)
  }
  return line.type === 'result' && line.is_error ? 1 : 0
}

// A continuation that waits a moment, streams, then asks a question and goes
// on streaming while the user types the answer: the only moment the composer
// is open during a run.
export function streamWithQuestion({ rate, seconds, answerSeconds, pauseSeconds = 0, seed = 7 }) {
  return [
    ...(pauseSeconds > 0 ? [{ sleep_ms: Math.round(pauseSeconds * 1000) }] : []),
    ...streamSteps({ rate, seconds, seed }),
    note('QUESTIONS:\n- Should the old field name stay as an alias?'),
    note('AWAITING_ANSWERS'),
    ...streamSteps({ rate, seconds: answerSeconds, seed: seed + 1, first: 5000 }),
  ]
}

// A fresh run of `total` parsed atoms, written as fast as the agent can.
export function plainRun(total, seed = 11) {
  const rand = random(seed)
  return work(rand, total, { errors: false })
}
