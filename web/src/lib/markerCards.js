// Pure helpers of the marker cards: the texts they hand to the clipboard,
// the plan's completed rows and the profile arguments of a control message.

export function questionsCopyText(items) {
  return items.map((item, index) => `Q${index + 1}: ${item}`).join('\n\n')
}

export function planCopyText(steps) {
  return steps.map((step, index) => `${index + 1}. ${step}`).join('\n')
}

export function testsCopyText(items, ticks) {
  return items.map((item, index) => `${ticks[index] ? '[x]' : '[ ]'} ${item}`).join('\n')
}

// The agent reports step numbers; they are matched to list positions (from 1),
// never to a number the agent wrote inside the step text. The first entry for
// a position wins, so a repeated report does not replace the first result.
export function stepCompletions(completedSteps, count) {
  const byPosition = new Array(count).fill(null)
  for (const entry of completedSteps ?? []) {
    const position = Number(entry?.step)
    if (!Number.isInteger(position) || position < 1 || position > count) continue
    if (byPosition[position - 1] === null) byPosition[position - 1] = entry
  }
  return byPosition
}

// The trailing arguments of the store's control actions: the profile's program,
// its configuration folder (left out when it has none) and the working folder
// (left out when none is set).
export function profileArgs(profile, workingDir) {
  return [profile.binary, profile.configDir ?? undefined, workingDir || undefined]
}

// The props of every card that shows one block of text.
export const TEXT_CARD_PROPS = {
  data: { type: Object, required: true },
  collapsed: { type: Boolean, default: false },
}
