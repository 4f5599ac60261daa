import { useSessionStore } from '../stores/session.js'

// What the header and the hand-off banners ask of the open session. The
// page's values come in as refs (`attachments`, `workingDir`, `prompt`), its
// dialog flags as a reactive record, the toasts and the saved mark as timed
// texts.
export function useShellActions({
  attachments,
  workingDir,
  prompt,
  dialogs,
  handoffs,
  errorToast,
  exportToast,
  savedMark,
}) {
  const session = useSessionStore()

  // A blank session drops the files gathered for the next prompt: ask first.
  function requestNewSession() {
    if (attachments.value.length > 0) dialogs.newSession = true
    else session.newSession()
  }

  function confirmNewSession() {
    dialogs.newSession = false
    attachments.value = []
    session.newSession()
  }

  // A failed save shows nothing; only a save that went through is marked.
  async function saveSession() {
    try {
      await session.saveCurrentSession()
    } catch (error) {
      console.error('[orvalt] saving the session:', error)
      return
    }
    savedMark.show(true)
  }

  async function exportSession(format) {
    let path
    try {
      path =
        format === 'markdown'
          ? await session.exportCurrentSessionMarkdown(workingDir.value || undefined)
          : await session.exportCurrentSession()
    } catch (error) {
      console.error('[orvalt] exporting the session:', error)
      return
    }
    if (typeof path === 'string' && path !== '') exportToast.show(path)
  }

  // The hand-off's text becomes the next prompt, with the file attached.
  async function takeHandoff(name) {
    let text
    try {
      text = await handoffs.readHandoff(name)
    } catch (error) {
      console.error('[orvalt] read_handoff:', error)
      errorToast.show(`Could not read handoff file: ${name}`)
      return
    }
    prompt.value = text
    if (!attachments.value.includes(name)) attachments.value = [...attachments.value, name]
    handoffs.dismiss(name)
    dialogs.composer = true
  }

  return { requestNewSession, confirmNewSession, saveSession, exportSession, takeHandoff }
}
