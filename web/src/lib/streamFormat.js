// Small texts of the stream's chips and context bar.

// Token figures: thousands with one decimal and "k", smaller counts in full.
export function fmt(count) {
  return count >= 1000 ? `${(count / 1000).toFixed(1)}k` : String(count)
}

export function modelLabel(model) {
  return model === 'fable' ? 'Fable' : 'Opus'
}

// "Mar 5, 2026, 09:07 PM" in the local time zone. `timeZone` is only for
// callers that must not depend on the machine's zone.
export function formatStartedAt(startedAt, timeZone) {
  const date = new Date(startedAt)
  if (Number.isNaN(date.getTime())) return String(startedAt ?? '')
  return date.toLocaleString('en-US', {
    month: 'short',
    day: 'numeric',
    year: 'numeric',
    hour: '2-digit',
    minute: '2-digit',
    ...(timeZone ? { timeZone } : {}),
  })
}

// The cost item of the context bar, or null when there is nothing to show.
export function formatCost(totalCostUsd) {
  if (totalCostUsd === null || totalCostUsd === undefined || totalCostUsd === 0) return null
  return `$${Number(totalCostUsd).toFixed(4)}`
}
