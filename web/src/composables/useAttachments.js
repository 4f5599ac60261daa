import { computed, ref, shallowRef, watch } from 'vue'
import { invoke } from '../host/index.js'
import { latestRequest } from '../lib/latestRequest.js'
import { useProjectsStore } from '../stores/projects.js'
import { useSessionStore } from '../stores/session.js'
import { useSettingsStore } from '../stores/settings.js'

// Where the folder lived before it became a setting; moved once at start-up.
export const LEGACY_WORKING_DIR_KEY = 'orvalt:workingDir'

export const NO_FOLDER_MESSAGE = 'No working directory set — select one to attach files'

// Attachments are stored by name in the folder's documents folder; the path
// uses forward slashes on every system, as the native side writes them.
export function documentPath(folder, name) {
  return `${folder}/.orvaltdocs/${name}`
}

// The working folder (persisted as the setting `lastWorkingDir`), the
// attachment list of the next prompt and the existence mark of each listed
// file. `showMessage` is the page's short-message toast.
export function useAttachments(showMessage = () => {}) {
  const session = useSessionStore()
  const settings = useSettingsStore()
  const projects = useProjectsStore()

  const folder = ref('')
  const attachmentExists = shallowRef({})

  // Every automatic write goes through the store's ordinary save, which
  // refuses until the settings have loaded; the new value then lives on in
  // memory only, and the file the load could not read stays as it is.
  async function storeFolder(value) {
    settings.settings.lastWorkingDir = value === '' ? null : value
    try {
      await settings.save()
      return true
    } catch (error) {
      console.error('[orvalt] saving the working directory:', error)
      return false
    }
  }

  // Writing the folder is a user's choice (or a project's folder) and is
  // saved; a loaded session's folder is only followed, see below.
  const workingDir = computed({
    get: () => folder.value,
    set: (value) => {
      const next = typeof value === 'string' ? value : ''
      if (next === folder.value) return
      folder.value = next
      storeFolder(next)
    },
  })

  // The list belongs to the session store; always replaced whole, so that a
  // shallow list there is seen to change.
  const attachments = computed({
    get: () => session.sessionAttachments ?? [],
    set: (names) => {
      session.sessionAttachments = [...names]
    },
  })

  function addName(name) {
    if (typeof name !== 'string' || name === '') return
    if (attachments.value.includes(name)) return
    attachments.value = [...attachments.value, name]
  }

  function removeAttachment(name) {
    attachments.value = attachments.value.filter((listed) => listed !== name)
  }

  // The newest round of checks wins: a slower, older round that answers
  // after it is dropped, and so is a round with a failed check (the previous
  // marks stay).
  const markRound = latestRequest()
  async function refreshMarks() {
    const isCurrent = markRound.begin()
    const dir = folder.value
    const names = [...attachments.value]
    if (!dir) {
      attachmentExists.value = {}
      return
    }
    const marks = {}
    try {
      for (const name of names) {
        marks[name] = (await invoke('file_exists', { path: documentPath(dir, name) })) === true
        if (!isCurrent()) return
      }
    } catch (error) {
      console.error('[orvalt] file_exists:', error)
      return
    }
    if (isCurrent()) attachmentExists.value = marks
  }
  watch([folder, () => [...attachments.value]], refreshMarks, { immediate: true })

  // A loaded session brings its folder; following it is not a choice of the
  // user's, so it is not written to the settings. A blank session has none
  // and leaves the folder alone. The id is watched too: a second session
  // with the same folder, loaded after the user chose another, brings it back.
  watch(
    () => [session.sessionId, session.sessionWorkingDir],
    ([, dir]) => {
      if (typeof dir === 'string' && dir !== '') folder.value = dir
    },
  )

  function adoptProjectFolder() {
    const dir = projects.currentProject?.workingDir
    if (!folder.value && typeof dir === 'string' && dir !== '') workingDir.value = dir
  }

  // Start-up, once the settings and the projects are loaded: the legacy key
  // (present even when empty) wins over the setting and is removed only
  // once its value is safely saved, so a refused save loses nothing. Then the
  // current project may lend its folder; applying that here, and watching
  // only from here on, makes the result independent of when the projects
  // load picked its current project.
  let started = false
  async function loadWorkingDir() {
    const legacy = localStorage.getItem(LEGACY_WORKING_DIR_KEY)
    if (legacy !== null) {
      folder.value = legacy
      if (await storeFolder(legacy)) localStorage.removeItem(LEGACY_WORKING_DIR_KEY)
    } else {
      const stored = settings.settings.lastWorkingDir
      folder.value = typeof stored === 'string' ? stored : ''
    }
    if (started) return
    started = true
    adoptProjectFolder()
    watch(() => projects.currentProject, adoptProjectFolder)
  }

  async function pick(command) {
    const answer = await invoke(command)
    return typeof answer === 'string' && answer !== '' ? answer : null
  }

  async function pickWorkingDir() {
    try {
      const dir = await pick('pick_directory')
      if (dir) workingDir.value = dir
    } catch (error) {
      console.error('[orvalt] pick_directory:', error)
    }
  }

  // A failing picker or copy adds nothing and shows nothing.
  async function attachFile() {
    try {
      if (!folder.value) {
        showMessage(NO_FOLDER_MESSAGE)
        const dir = await pick('pick_directory')
        if (!dir) return
        workingDir.value = dir
      }
      const file = await pick('pick_file')
      if (!file) return
      addName(await invoke('copy_to_orvaltdocs', { src: file, workingDir: folder.value }))
    } catch (error) {
      console.error('[orvalt] attaching a file:', error)
    }
  }

  // One copy at a time, in the order dropped; a failed copy is skipped.
  async function handleDroppedPaths(paths) {
    const dir = folder.value
    if (!dir || !Array.isArray(paths) || paths.length === 0) return
    for (const src of paths) {
      try {
        addName(await invoke('copy_to_orvaltdocs', { src, workingDir: dir }))
      } catch (error) {
        console.error('[orvalt] copy_to_orvaltdocs:', error)
      }
    }
  }

  return {
    workingDir,
    attachments,
    attachmentExists,
    loadWorkingDir,
    pickWorkingDir,
    attachFile,
    removeAttachment,
    handleDroppedPaths,
  }
}
