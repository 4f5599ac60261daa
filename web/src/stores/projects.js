import { defineStore } from 'pinia'
import { computed, ref } from 'vue'
import { invoke } from '../host/index.js'

// The current project survives restarts in the web view's local storage.
export const CURRENT_PROJECT_KEY = 'orvalt_current_project_id'

const PROJECT_FIELDS = ['title', 'description', 'workingDir', 'color', 'tirvexRef']

// The five editable fields as the project commands take them; a field the
// caller left out travels as null, never as a missing key.
function projectFields(input) {
  return Object.fromEntries(PROJECT_FIELDS.map((key) => [key, input?.[key] ?? null]))
}

export const useProjectsStore = defineStore('projects', () => {
  const projects = ref([])
  const currentProjectId = ref(localStorage.getItem(CURRENT_PROJECT_KEY))

  const currentProject = computed(() => projects.value.find((project) => project.id === currentProjectId.value) ?? null)
  const hasProjects = computed(() => projects.value.length > 0)

  function setCurrentProject(id) {
    currentProjectId.value = id
    if (id === null) localStorage.removeItem(CURRENT_PROJECT_KEY)
    else localStorage.setItem(CURRENT_PROJECT_KEY, id)
  }

  async function load() {
    let list
    try {
      list = await invoke('list_projects')
    } catch (error) {
      console.error('[orvalt] list_projects:', error)
      return
    }
    projects.value = list
    const firstId = list[0]?.id ?? null
    const current = currentProjectId.value
    // A stored id can outlive its project (deleted in another run): fall
    // back to the newest project rather than to a selection that names nothing.
    if (current !== null && !list.some((project) => project.id === current)) {
      setCurrentProject(firstId)
    } else if (current === null && firstId !== null) {
      setCurrentProject(firstId)
    }
  }

  async function create(input) {
    const project = await invoke('create_project', projectFields(input))
    projects.value = [project, ...projects.value]
    return project
  }

  async function update(id, input) {
    const fields = projectFields(input)
    await invoke('update_project', { id, ...fields })
    // The command answers null; the list entry takes the values just written
    // instead of a second round trip.
    projects.value = projects.value.map((project) => (project.id === id ? { ...project, ...fields } : project))
  }

  async function remove(id) {
    await invoke('delete_project', { id })
    projects.value = projects.value.filter((project) => project.id !== id)
    if (currentProjectId.value === id) setCurrentProject(projects.value[0]?.id ?? null)
  }

  return {
    projects,
    currentProjectId,
    currentProject,
    hasProjects,
    setCurrentProject,
    load,
    create,
    update,
    remove,
  }
})
