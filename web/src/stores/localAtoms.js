// The atoms the page makes itself: the user's prompt and decisions and one
// atom per marker section, shown in the stream and stored with the session.

// Content of the mark the stream draws where a later prompt of the session
// begins. It is never stored.
export const SEPARATOR_CONTENT = '\u0000separator'

// Every place the page runs gives a secure context (the window's own scheme,
// a loopback gallery, Node for tests), so crypto.randomUUID is always there.
export function makeLocalAtom(content, atomType = 'UserReply', sessionId = '') {
  return {
    id: crypto.randomUUID(),
    atomType,
    filePath: null,
    fileType: null,
    action: null,
    content,
    collapsed: false,
    source: 'Stdout',
    receivedAt: new Date().toISOString(),
    sessionId: sessionId ?? '',
  }
}

export function makeSeparatorAtom(sessionId = '') {
  return makeLocalAtom(SEPARATOR_CONTENT, 'UserReply', sessionId)
}

// The list entry of a session that has just started, with the thirteen keys
// of the stored summary, until the stored list names it.
export function newSessionEntry({ id, projectId, command, workingDir, attachments }) {
  return {
    id,
    projectId,
    startedAt: new Date().toISOString(),
    command,
    title: null,
    workingDir: workingDir ?? null,
    atomCount: 0,
    inputTokens: 0,
    outputTokens: 0,
    cacheReadTokens: 0,
    cacheWriteTokens: 0,
    totalCostUsd: null,
    attachments: attachments ?? [],
  }
}

// Usage figures of a stored session, in the key order of the run's usage
// events. The model is not stored with the session.
export function storedUsage(session) {
  return {
    cacheReadTokens: session.cacheReadTokens,
    cacheWriteTokens: session.cacheWriteTokens,
    inputTokens: session.inputTokens,
    model: '',
    outputTokens: session.outputTokens,
    totalCostUsd: session.totalCostUsd,
  }
}
