// The session store's actions on stored sessions: opening one with its cards
// rebuilt, search, save, duplicate, delete and the two exports.

import { invoke } from '../host/index.js'
import { latestRequest } from '../lib/latestRequest.js'
import { emptyCards, rebuildCards } from './cardRebuild.js'
import { storedUsage } from './localAtoms.js'
import { sessionMarkdown } from './sessionMarkdown.js'

export function createSavedSessionActions({ state, setCards, killRunning, newSession, fetchSavedSessions }) {
  const s = state
  const loadRequest = latestRequest()

  function restoreOrvaltFromAtoms(list) {
    setCards(rebuildCards(list))
  }

  async function loadSession(id) {
    // Only the newest load, for the session still open, is applied: rows
    // clicked in quick succession must not show one session under another.
    const isNewest = loadRequest.begin()
    const current = () => isNewest() && s.sessionId.value === id
    await killRunning()
    if (!isNewest()) return
    s.running.value = false
    s.atoms.value = []
    s.newCount.value = 0
    s.scrollLocked.value = true
    s.lastError.value = null
    s.stepTokenStart.value = null
    // The previous session's cards (and a decision it was waiting for) must
    // not stand under the new id while its atoms load, or after a failed load.
    setCards(emptyCards())
    s.sessionId.value = id
    const entry = s.savedSessions.value.find((session) => session.id === id)
    s.sessionTitle.value = entry?.title ?? ''
    s.sessionWorkingDir.value = entry?.workingDir ?? ''
    s.sessionAttachments.value = entry ? [...entry.attachments] : []
    s.sessionUsage.value = entry ? storedUsage(entry) : null
    let stored
    try {
      stored = await invoke('load_session', { sessionId: id })
    } catch (error) {
      if (current()) s.lastError.value = error
      return
    }
    if (!current()) return
    s.atoms.value = stored
    restoreOrvaltFromAtoms(stored)
  }

  async function searchSessions(query, projectId) {
    const project = projectId || s.activeProjectId.value
    if (!project) return []
    try {
      return await invoke('search_sessions', { projectId: project, query })
    } catch (error) {
      console.error('search_sessions:', error)
      return []
    }
  }

  async function saveCurrentSession() {
    if (!s.sessionId.value) return
    await invoke('save_session', { sessionId: s.sessionId.value, title: s.sessionTitle.value || null })
    await fetchSavedSessions()
  }

  async function duplicateCurrentSession() {
    if (!s.sessionId.value) return
    try {
      const copy = await invoke('duplicate_session', { sessionId: s.sessionId.value })
      await fetchSavedSessions()
      await loadSession(copy)
    } catch (error) {
      s.lastError.value = error
    }
  }

  async function deleteSession(id) {
    try {
      await invoke('delete_session', { sessionId: id })
    } catch (error) {
      s.lastError.value = error
      return
    }
    s.savedSessions.value = s.savedSessions.value.filter((session) => session.id !== id)
    if (id === s.sessionId.value) await newSession()
  }

  async function exportCurrentSession() {
    if (!s.sessionId.value) return null
    try {
      return await invoke('export_session_to_file', { sessionId: s.sessionId.value })
    } catch (error) {
      s.lastError.value = error
      return null
    }
  }

  // Built from what is stored, not from the screen: a separator or an atom
  // that failed to save is not part of the session.
  async function exportCurrentSessionMarkdown(workingDir) {
    const sessionId = s.sessionId.value
    if (!sessionId) return null
    const inputs = {
      sessionId,
      title: s.sessionTitle.value,
      attachments: [...s.sessionAttachments.value],
      model: s.sessionModel.value,
      workingDir: workingDir ?? null,
    }
    try {
      const stored = await invoke('load_session', { sessionId })
      const content = sessionMarkdown({ atoms: stored, ...inputs, date: new Date() })
      return await invoke('export_session_to_markdown', { sessionId, content })
    } catch (error) {
      s.lastError.value = error
      return null
    }
  }

  return {
    loadSession,
    restoreOrvaltFromAtoms,
    searchSessions,
    saveCurrentSession,
    duplicateCurrentSession,
    deleteSession,
    exportCurrentSession,
    exportCurrentSessionMarkdown,
  }
}
