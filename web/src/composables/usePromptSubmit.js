import { useProjectsStore } from '../stores/projects.js'
import { useSessionStore } from '../stores/session.js'

export const NO_PROJECT_MESSAGE = 'No project selected. Create a project first.'

// The prompt as the agent receives it: the attached names follow the text
// in a block of their own, so the agent knows to read them.
export function promptWithAttachments(text, names) {
  if (names.length === 0) return text
  return `${text}\n\nAttached files in .orvaltdocs/:\n${names.map((name) => `- ${name}`).join('\n')}`
}

// Turns the page's prompt into an answer or a run. The page's values are
// passed in as refs: `prompt`, `selectedModel`, `autoConfirm`,
// `composerOpen`, `profile` (the selected profile or null), `workingDir`
// and `attachments` (writable).
export function usePromptSubmit({
  prompt,
  selectedModel,
  autoConfirm,
  composerOpen,
  profile,
  workingDir,
  attachments,
}) {
  const session = useSessionStore()
  const projects = useProjectsStore()

  // The opening rule: the composer is not opened over a working agent,
  // unless the agent waits for answers.
  function openComposer() {
    if (!session.acceptsPrompt) return
    composerOpen.value = true
  }

  async function submit(model = selectedModel.value, choice = autoConfirm.value) {
    const text = prompt.value.trim()
    if (!text) return
    const chosen = profile.value
    const folder = workingDir.value || undefined

    // Answers are accepted while the run goes: the agent is waiting for
    // them. The model and the choice belong to the next run and stay.
    if (session.awaitingAnswers) {
      if (!chosen) return
      await session.sendAnswers({ Q1: text }, chosen.binary, chosen.configDir ?? undefined, folder)
      prompt.value = ''
      composerOpen.value = false
      return
    }
    if (session.running || !chosen) return
    const project = projects.currentProject
    if (!project) {
      session.lastError = NO_PROJECT_MESSAGE
      return
    }

    const names = [...attachments.value]
    attachments.value = []
    try {
      await session.startSession(
        promptWithAttachments(text, names),
        chosen.binary,
        project.id,
        chosen.configDir ?? undefined,
        folder,
        chosen.label || undefined,
        session.sessionTitle || undefined,
        model,
        session.sessionId ?? undefined,
        names,
        !choice,
      )
    } catch (error) {
      session.lastError = typeof error === 'string' ? error : String(error?.message ?? error)
      attachments.value = names
      return
    }
    prompt.value = ''
    composerOpen.value = false
    selectedModel.value = 'sonnet'
    // Off, not back on: a run just submitted is never continued by itself at
    // its first confirmation.
    autoConfirm.value = false
  }

  return { openComposer, submit }
}
