// Rebuilds the marker cards of a stored session from its OrvaltEvent atoms
// (their stored forms: a kind line, a line feed, the body), in one pass.

const STEP_HEAD = /^STEP (\d+)\n/

const lines = (text) => text.split('\n')
const onlyDashes = (line) => /^-+$/.test(line)

function questionItems(body) {
  return lines(body)
    .map((line) => line.replace(/^\d+\.\s*/, '').trim())
    .filter((line) => line !== '')
}

// A bullet needs white space after it: "-word" is a step that begins with
// a dash, not a bullet.
function planSteps(body) {
  return lines(body)
    .map((line) => line.replace(/^[-*]\s+/, '').trim())
    .filter((line) => line !== '' && !onlyDashes(line))
}

function testItems(body) {
  return lines(body)
    .map((line) => line.replace(/^-\s*/, '').trim())
    .filter((line) => line !== '' && !onlyDashes(line))
}

export function emptyCards() {
  return {
    orvaltAnalysis: null,
    orvaltQuestions: null,
    orvaltPlan: null,
    orvaltPhase: null,
    orvaltReport: null,
    orvaltTests: null,
    orvaltClosing: null,
    orvaltRawNote: null,
    completedSteps: [],
  }
}

// The cards as the last atom of each kind left them; steps accumulate. The
// phase is never rebuilt: a stored session waits for no decision.
export function rebuildCards(atoms) {
  const cards = emptyCards()
  for (const atom of atoms) {
    if (atom.atomType !== 'OrvaltEvent') continue
    const content = atom.content
    const step = STEP_HEAD.exec(content)
    if (step) {
      cards.completedSteps.push({ step: Number(step[1]), result: content.slice(step[0].length).trim() })
      continue
    }
    const newline = content.indexOf('\n')
    if (newline < 0) continue
    const body = content.slice(newline + 1)
    switch (content.slice(0, newline)) {
      case 'ANALYSIS':
        cards.orvaltAnalysis = { text: body.trim() }
        break
      case 'QUESTIONS': {
        const items = questionItems(body)
        if (items.length > 0) cards.orvaltQuestions = { items }
        break
      }
      case 'PLAN': {
        const steps = planSteps(body)
        if (steps.length > 0) cards.orvaltPlan = { steps }
        break
      }
      case 'REPORT':
        cards.orvaltReport = { text: body.trim() }
        break
      case 'TESTS': {
        const items = testItems(body)
        if (items.length > 0) cards.orvaltTests = { items }
        break
      }
      case 'CLOSING':
        cards.orvaltClosing = { text: body.trim() }
        break
      case 'RAW_NOTE':
        cards.orvaltRawNote = { text: body.trim() }
        break
      default:
        break
    }
  }
  return cards
}
