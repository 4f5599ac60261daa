// The page's one owner of the current session: its atoms, its run, its
// marker cards, its usage and the session list of the active project. Only
// this store starts, continues and stops runs.

import { defineStore } from 'pinia'
import { computed, ref, shallowRef, triggerRef, watch } from 'vue'
import { invoke, listen } from '../host/index.js'
import { MARKER_KINDS } from '../lib/markerKinds.js'
import { latestRequest } from '../lib/latestRequest.js'
import { emptyCards } from './cardRebuild.js'
import { makeLocalAtom, makeSeparatorAtom, newSessionEntry } from './localAtoms.js'
import { answersMessage, answersShown, controlLabel, storedSection } from './storedForms.js'
import { createLocalAtomSaver } from './localAtomSaver.js'
import { createSavedSessionActions } from './savedSessions.js'

// The run events, in the order they are subscribed: the run's own, then
// those of the marker cards.
const RUN_EVENTS = [
  'atoms:batch',
  'session:complete',
  'session:error',
  'session:debug',
  'orvalt:phase',
  'orvalt:step_complete',
  'session:usage',
  ...MARKER_KINDS.map((entry) => entry.event),
]
// The model a session runs with unless the user picks another.
const DEFAULT_MODEL = 'sonnet'
// Errors after which a run sends nothing more: its program never started.
const FINAL_ERRORS = new Set(['ERR_BINARY_INVALID', 'ERR_SPAWN_FAILED'])

export const useSessionStore = defineStore('session', () => {
  // Long lists live in a shallow ref: atoms are appended in place and the
  // list is triggered once per change, never deep-watched.
  const atoms = shallowRef([])
  const sessionId = ref(null)
  const sessionTitle = ref('')
  const running = ref(false)
  const newCount = ref(0)
  const scrollLocked = ref(true)
  const lastError = ref(null)
  const savedSessions = ref([])
  // One value a marker card, named by its field: orvaltAnalysis, orvaltPlan ...
  const markerValues = Object.fromEntries(MARKER_KINDS.map((entry) => [entry.field, ref(null)]))
  const orvaltPhase = ref(null)
  const completedSteps = ref([])
  const sessionUsage = ref(null)
  const sessionModel = ref(DEFAULT_MODEL)
  const stepTokenStart = ref(null)
  const sessionWorkingDir = ref('')
  const sessionAttachments = ref([])
  const activeProjectId = ref('')

  const cards = { ...markerValues, orvaltPhase, completedSteps }

  // What the page shows of the open session, derived here once.
  const sessionOpen = computed(() => Boolean(sessionId.value))
  const awaitingAnswers = computed(() => orvaltPhase.value === 'awaiting_answers')
  const awaitingConfirmation = computed(() => orvaltPhase.value === 'awaiting_confirmation')
  // The session runs with a model other than the default one.
  const altModel = computed(() => sessionModel.value !== DEFAULT_MODEL)
  // The prompt is taken while nothing runs, and while a run waits for
  // answers: the text then answers it.
  const acceptsPrompt = computed(() => !running.value || awaitingAnswers.value)
  // The marker cards that have a payload, in the panel's order.
  const visibleCards = computed(() => MARKER_KINDS.filter((entry) => markerValues[entry.field].value))
  // Something for the panel to show: a card, or a step's result.
  const hasMarkerData = computed(
    () =>
      MARKER_KINDS.some((entry) => markerValues[entry.field].value != null) || (completedSteps.value?.length ?? 0) > 0,
  )
  // The stored entry of the open session, once it is idle and shows atoms.
  const shownSession = computed(() => {
    if (!sessionId.value || running.value || atoms.value.length === 0) return null
    return savedSessions.value.find((entry) => entry.id === sessionId.value) ?? null
  })

  // The id of the session the user stopped: the error its stop may cause is
  // not shown, and no other session's error is hidden by it.
  let stopping = null
  // The open session's runs whose end has not arrived: every start the page
  // makes counts until its "session:complete", or its error when nothing
  // follows it. The native side starts a session's runs one after the
  // other, so the end of one run can arrive while the next one waits or
  // works; the session is idle only once every run it was given has ended.
  let openRuns = 0
  // Ends still to come of runs the user stopped: the page shows them idle
  // at once, and their ends must not end a run started afterwards.
  let stoppedRuns = 0
  let unlisteners = []
  const saver = createLocalAtomSaver()

  function appendAtoms(list) {
    atoms.value.push(...list)
    triggerRef(atoms)
  }

  function replaceAtom(index, atom) {
    atoms.value[index] = atom
    triggerRef(atoms)
  }

  function setCards(values) {
    for (const [name, value] of Object.entries(values)) cards[name].value = value
  }

  function clearRunValues() {
    setCards(emptyCards())
    sessionUsage.value = null
    stepTokenStart.value = null
  }

  function pushLocalAtom(content, atomType = 'UserReply') {
    const atom = makeLocalAtom(content, atomType, sessionId.value ?? '')
    appendAtoms([atom])
    if (sessionId.value) saver.save(atom)
  }

  function addSection(event, payload) {
    pushLocalAtom(storedSection(event, payload), 'OrvaltEvent')
  }

  function runStarted() {
    openRuns += 1
    running.value = true
  }

  function runEnded() {
    if (stoppedRuns > 0) stoppedRuns -= 1
    else if (openRuns > 0) openRuns -= 1
    running.value = openRuns > 0
  }

  // Forgets the runs of the session being left: their ends are not the
  // next session's.
  function forgetRuns() {
    openRuns = 0
    stoppedRuns = 0
  }

  // What each run event does to the open session.
  const apply = {
    'atoms:batch': (batch) => {
      appendAtoms(batch)
      if (!scrollLocked.value) newCount.value += batch.length
    },
    'session:complete': () => {
      runEnded()
      stopping = null
      fetchSavedSessions()
    },
    // An error of the agent's own output leaves its run going; only an
    // agent that never started has no completion to come.
    'session:error': ({ code, message }) => {
      if (stopping !== null && stopping === sessionId.value) stopping = null
      else lastError.value = message
      if (FINAL_ERRORS.has(code)) runEnded()
      fetchSavedSessions()
    },
    'orvalt:phase': (phase) => {
      orvaltPhase.value = phase
    },
    'orvalt:step_complete': (payload) => {
      completedSteps.value.push(payload)
      addSection('orvalt:step_complete', payload)
      stepTokenStart.value = sessionUsage.value ? { ...sessionUsage.value } : null
    },
    'session:usage': (payload) => {
      sessionUsage.value = payload
    },
  }
  for (const { event, field } of MARKER_KINDS) {
    apply[event] = (payload) => {
      markerValues[field].value = payload
      addSection(event, payload)
    }
  }

  // Every run event names its session. Only the open session's events are
  // applied: a stopped run's late batch or section must not land in the
  // session that replaced it, nor be saved under its id.
  function onRunEvent(event, { payload, sessionId: runId }) {
    if (event === 'session:debug') {
      console.log('[orvalt debug]', payload)
      return
    }
    if (runId === sessionId.value) {
      apply[event](payload)
    } else if (event === 'session:complete' || event === 'session:error') {
      // The stopped session's end; the open one keeps its state.
      if (stopping === runId) stopping = null
      if (event === 'session:complete') fetchSavedSessions()
    }
    const last = event === 'session:complete' || (event === 'session:error' && FINAL_ERRORS.has(payload?.code))
    saver.retry(runId, { last })
  }

  async function startSession(
    prompt,
    binary,
    projectId,
    configDir,
    workingDir,
    profileLabel,
    title,
    model,
    existingSessionId,
    attachments,
    stepByStep,
  ) {
    for (const unlisten of unlisteners) unlisten()
    unlisteners = []
    if (atoms.value.length > 0) appendAtoms([makeSeparatorAtom(sessionId.value ?? '')])
    newCount.value = 0
    scrollLocked.value = true
    runStarted()
    lastError.value = null
    if (existingSessionId) {
      if (model) sessionModel.value = model
    } else {
      sessionTitle.value = title ?? ''
      sessionModel.value = model || DEFAULT_MODEL
    }
    clearRunValues()
    // One at a time and all before the run: no event of the new run can
    // arrive before its handler is in place.
    for (const event of RUN_EVENTS) unlisteners.push(await listen(event, (envelope) => onRunEvent(event, envelope)))

    const promptAtom = makeLocalAtom(prompt, 'UserReply', '')
    appendAtoms([promptAtom])
    let id
    try {
      id = await invoke('run_orvalt', {
        prompt,
        binary: binary ?? null,
        projectId: projectId ?? null,
        configDir: configDir ?? null,
        workingDir: workingDir || null,
        profileLabel: profileLabel ?? null,
        title: title ?? null,
        model: model ?? null,
        attachments: attachments ?? [],
        existingSessionId: existingSessionId ?? null,
        stepByStep: stepByStep ?? false,
      })
    } catch (error) {
      lastError.value = error
      // No run of this call: its count goes, from the stopped ones first
      // when a stop came while it was on its way.
      runEnded()
      throw error
    }
    // The ends of runs stopped under the session left behind no longer
    // reach this one, so they are not waited for.
    if (id !== sessionId.value) stoppedRuns = 0
    sessionId.value = id
    const stored = { ...promptAtom, sessionId: id }
    const index = atoms.value.indexOf(promptAtom)
    if (index >= 0) replaceAtom(index, stored)
    saver.save(stored)
    if (!existingSessionId) {
      const entry = newSessionEntry({ id, projectId, command: prompt, workingDir: workingDir || null, attachments })
      savedSessions.value = [entry, ...savedSessions.value.filter((s) => s.id !== id)]
    }
  }

  async function sendToSession(message, binary, configDir, workingDir, extra = {}) {
    runStarted()
    try {
      await invoke('send_control', {
        sessionId: sessionId.value,
        message,
        binary: binary ?? null,
        configDir: configDir ?? null,
        workingDir: workingDir || null,
        ...extra,
      })
    } catch (error) {
      lastError.value = error
      // No run of this call: its count goes, from the stopped ones first
      // when a stop came while it was on its way.
      runEnded()
    }
  }

  async function sendControl(message, binary, configDir, workingDir) {
    if (!sessionId.value) {
      console.warn('[sendControl] sessionId is null — ignoring', message)
      return
    }
    pushLocalAtom(controlLabel(message))
    orvaltPhase.value = null
    await sendToSession(message, binary, configDir, workingDir, { model: sessionModel.value })
  }

  async function sendAnswers(answers, binary, configDir, workingDir) {
    if (!sessionId.value) return
    pushLocalAtom(answersShown(answers))
    orvaltPhase.value = null
    await sendToSession(answersMessage(answers), binary, configDir, workingDir)
  }

  async function sendModifyPlan(instructions, binary, configDir, workingDir) {
    if (!sessionId.value) {
      console.warn('[sendModifyPlan] sessionId is null — ignoring')
      return
    }
    await sendToSession(`MODIFY_PLAN: ${instructions}`, binary, configDir, workingDir)
  }

  async function stopSession() {
    if (!sessionId.value || !running.value) return
    stopping = sessionId.value
    // The stop ends every run of the session: the one working and one that
    // waits for it to exit.
    stoppedRuns += openRuns
    openRuns = 0
    try {
      await invoke('kill_session', { sessionId: sessionId.value })
    } catch (error) {
      console.error('kill_session:', error)
      stopping = null
    }
    orvaltPhase.value = null
    running.value = false
  }

  // Stops the open session's run, if any, waiting for the kill and ignoring
  // its failure.
  async function killRunning() {
    forgetRuns()
    if (!running.value || !sessionId.value) return
    try {
      await invoke('kill_session', { sessionId: sessionId.value })
    } catch {
      // The session is left either way; the run's own end follows.
    }
  }

  async function newSession() {
    await killRunning()
    atoms.value = []
    sessionId.value = null
    sessionTitle.value = ''
    running.value = false
    newCount.value = 0
    lastError.value = null
    clearRunValues()
    sessionWorkingDir.value = ''
    sessionAttachments.value = []
  }

  function toggleCollapse(atomId) {
    const index = atoms.value.findIndex((atom) => atom.id === atomId)
    if (index < 0) return
    // A new object, so that a card holding the atom as a prop redraws.
    const atom = atoms.value[index]
    replaceAtom(index, { ...atom, collapsed: !atom.collapsed })
  }

  function setScrollLocked(flag) {
    scrollLocked.value = flag
    if (flag) newCount.value = 0
  }

  const listRequest = latestRequest()
  async function fetchSavedSessions(projectId) {
    const project = projectId || activeProjectId.value
    if (!project) {
      savedSessions.value = []
      return
    }
    if (projectId) activeProjectId.value = projectId
    const isCurrent = listRequest.begin()
    let answer
    try {
      answer = await invoke('list_sessions', { projectId: project })
    } catch (error) {
      console.error('list_sessions:', error)
      return
    }
    // A list asked for before a newer one, or for a project left since,
    // would show one project's sessions under another.
    if (!isCurrent() || activeProjectId.value !== project) return
    const current = sessionId.value
    const kept =
      running.value && current && !answer.some((s) => s.id === current)
        ? savedSessions.value.find((s) => s.id === current)
        : null
    savedSessions.value = kept ? [kept, ...answer] : answer
  }

  // Resolves true as soon as no run is going, false when timeoutMs passes
  // first. A run can end without a completion (an error, a stop, a switch).
  function untilIdle(timeoutMs) {
    if (!running.value) return Promise.resolve(true)
    return new Promise((resolve) => {
      const timer = setTimeout(() => finish(false), timeoutMs)
      const stop = watch(running, (now) => now || finish(true), { flush: 'sync' })
      function finish(idle) {
        clearTimeout(timer)
        stop()
        resolve(idle)
      }
    })
  }

  const saved = createSavedSessionActions({
    state: {
      atoms,
      sessionId,
      sessionTitle,
      running,
      newCount,
      scrollLocked,
      lastError,
      savedSessions,
      sessionUsage,
      sessionModel,
      stepTokenStart,
      sessionWorkingDir,
      sessionAttachments,
      activeProjectId,
    },
    setCards,
    killRunning,
    newSession,
    fetchSavedSessions,
  })

  return {
    atoms,
    sessionId,
    sessionTitle,
    running,
    newCount,
    scrollLocked,
    lastError,
    savedSessions,
    ...markerValues,
    orvaltPhase,
    completedSteps,
    sessionUsage,
    sessionModel,
    stepTokenStart,
    sessionWorkingDir,
    sessionAttachments,
    activeProjectId,
    sessionOpen,
    awaitingAnswers,
    awaitingConfirmation,
    acceptsPrompt,
    altModel,
    visibleCards,
    hasMarkerData,
    shownSession,
    startSession,
    sendControl,
    sendAnswers,
    sendModifyPlan,
    pushLocalAtom,
    stopSession,
    newSession,
    toggleCollapse,
    setScrollLocked,
    fetchSavedSessions,
    untilIdle,
    ...saved,
  }
})
