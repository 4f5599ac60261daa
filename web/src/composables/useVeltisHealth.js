import { computed, getCurrentScope, onScopeDispose, ref, watch } from 'vue'
import { invoke } from '../host/index.js'
import { useProjectsStore } from '../stores/projects.js'
import { useSettingsStore } from '../stores/settings.js'

export const HEALTH_PERIOD_MS = 30000

// Whether the context service answers: null (unknown), true or false. It is
// asked at once and then periodically while the service is enabled and a
// project is current; the service is used only for a project.
export function useVeltisHealth() {
  const settings = useSettingsStore()
  const projects = useProjectsStore()
  const health = ref(null)
  let timer = null

  const enabled = computed(() => settings.settings.veltisEnabled === true)
  const hasProject = computed(() => Boolean(projects.currentProjectId))

  // A failed call leaves the health as it was: one lost answer is no news
  // about the service.
  async function check() {
    if (!enabled.value || !hasProject.value) {
      health.value = null
      return
    }
    try {
      health.value = (await invoke('check_veltis_health', { url: settings.settings.veltisUrl })) === true
    } catch (error) {
      console.error('[orvalt] check_veltis_health:', error)
    }
  }

  function stop() {
    clearInterval(timer)
    timer = null
  }

  watch(
    [enabled, () => settings.settings.veltisUrl, () => projects.currentProjectId],
    () => {
      stop()
      if (!enabled.value) {
        health.value = null
        return
      }
      check()
      timer = setInterval(check, HEALTH_PERIOD_MS)
    },
    { immediate: true },
  )
  if (getCurrentScope()) onScopeDispose(stop)

  // "on" (green) unless the service was found down (red); unknown is not
  // down. "off" when disabled or without a project.
  const tone = computed(() => {
    if (!enabled.value || !hasProject.value) return 'off'
    return health.value === false ? 'down' : 'on'
  })

  const tooltip = computed(() => {
    if (!hasProject.value) return 'Veltis: select a project first'
    if (!enabled.value) return 'Veltis: OFF — click to enable'
    return health.value === false ? 'Veltis: ON — server unreachable' : 'Veltis: ON — click to disable'
  })

  // The store's ordinary save refuses before a successful load; the flip
  // then stays in memory and the unreadable file is left alone.
  async function toggle() {
    settings.settings.veltisEnabled = !enabled.value
    try {
      await settings.save()
    } catch (error) {
      console.error('[orvalt] saving the Veltis switch:', error)
    }
  }

  return { health, hasProject, tone, tooltip, toggle }
}
