// The marker cards, one entry a kind, in the order the protocol panel shows
// them. Everything that names a card reads it from here: the session store
// (its field and the event that fills it), the stored form of its section
// (the section's first line), the card rebuild, the Markdown export and the
// panel (label, class, order and which cards a newer one closes).
//
//   kind       the card's name in the panel
//   event      the run event that carries its payload
//   section    the first line of its stored OrvaltEvent atom
//   field      the session store's value holding the payload
//   label      the card's header
//   cardClass  the card's class, also its test id
//   stage      its place in the protocol; a card closes the cards of every
//              earlier stage when a payload arrives. The raw note has none:
//              it closes nothing and nothing closes it.
//   heading    its heading in the Markdown export, or null when the export
//              leaves the section out

export const MARKER_KINDS = Object.freeze(
  [
    {
      kind: 'rawNote',
      event: 'orvalt:raw_note',
      section: 'RAW_NOTE',
      field: 'orvaltRawNote',
      label: 'MODEL OUTPUT',
      cardClass: 'raw-note-card',
      stage: null,
      heading: 'Response',
    },
    {
      kind: 'analysis',
      event: 'orvalt:analysis',
      section: 'ANALYSIS',
      field: 'orvaltAnalysis',
      label: 'ANALYSIS',
      cardClass: 'analysis-card',
      stage: 1,
      heading: 'Analysis',
    },
    {
      kind: 'questions',
      event: 'orvalt:questions',
      section: 'QUESTIONS',
      field: 'orvaltQuestions',
      label: 'QUESTIONS',
      cardClass: 'questions-card',
      stage: 2,
      heading: 'Questions',
    },
    {
      kind: 'plan',
      event: 'orvalt:plan',
      section: 'PLAN',
      field: 'orvaltPlan',
      label: 'PLAN',
      cardClass: 'plan-card',
      stage: 3,
      heading: 'Plan',
    },
    {
      kind: 'report',
      event: 'orvalt:report',
      section: 'REPORT',
      field: 'orvaltReport',
      label: 'REPORT',
      cardClass: 'report-card',
      stage: 4,
      heading: 'Report',
    },
    {
      kind: 'tests',
      event: 'orvalt:tests',
      section: 'TESTS',
      field: 'orvaltTests',
      label: 'TESTS',
      cardClass: 'tests-card',
      stage: 5,
      heading: null,
    },
    {
      kind: 'closing',
      event: 'orvalt:closing',
      section: 'CLOSING',
      field: 'orvaltClosing',
      label: 'SESSION COMPLETE',
      cardClass: 'closing-card',
      stage: 6,
      heading: null,
    },
  ].map((entry) => Object.freeze(entry)),
)

// Look-ups by any of the names; null for a name that is no marker kind
// (stored text and event names are never taken for keys of a plain object).
const indexBy = (key) => {
  const index = new Map(MARKER_KINDS.map((entry) => [entry[key], entry]))
  return (name) => index.get(name) ?? null
}

export const markerByKind = indexBy('kind')
export const markerByEvent = indexBy('event')
export const markerBySection = indexBy('section')

// The kinds whose cards a new payload of `entry` closes: those of the
// earlier stages, so that the newest section stays in view.
export function closedKinds(entry) {
  if (entry.stage === null) return []
  return MARKER_KINDS.filter((other) => other.stage !== null && other.stage < entry.stage).map((other) => other.kind)
}
