import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import { flushPromises, mount } from '@vue/test-utils'
import { createPinia, setActivePinia } from 'pinia'
import { createFakeHost } from '../../host/fake.js'
import { useProjectsStore } from '../../stores/projects.js'
import { useSessionStore } from '../../stores/session.js'
import { SEARCH_DELAY_MS } from '../../composables/useSessionSearch.js'
import SessionPanel from './SessionPanel.vue'
import { HOSTILE_IMG, HOSTILE_LINE, HOSTILE_TEXTS } from '../../../fixtures/runs/hostile.js'

function project(id, title, extra = {}) {
  return {
    id,
    title,
    slug: id,
    description: null,
    workingDir: null,
    color: null,
    tirvexRef: null,
    createdAt: '',
    updatedAt: '',
    sessionCount: 1,
    ...extra,
  }
}

function session(id, title, extra = {}) {
  return {
    id,
    projectId: 'p1',
    startedAt: '2026-03-05T21:07:00+00:00',
    command: `command of ${id}`,
    title,
    workingDir: null,
    atomCount: 5,
    inputTokens: 1,
    outputTokens: 1,
    cacheReadTokens: 0,
    cacheWriteTokens: 0,
    totalCostUsd: 0.01,
    attachments: [],
    ...extra,
  }
}

const P1 = project('p1', 'Orvalt', { color: '#7ec8a0' })
const P2 = project('p2', 'Tirvex')
const S1 = session('11111111-aaaa-4aaa-8aaa-aaaaaaaaaaaa', 'Parser work')
const S2 = session('22222222-bbbb-4bbb-8bbb-bbbbbbbbbbbb', null)
const S3 = session('33333333-cccc-4ccc-8ccc-cccccccccccc', 'Other project', { projectId: 'p2' })
const OPEN_ID = '99999999-dddd-4ddd-8ddd-dddddddddddd'

let fake
let projects
let sessions
const mounted = []

beforeEach(() => {
  localStorage.clear()
  setActivePinia(createPinia())
  fake = createFakeHost()
  fake.install()
  fake.handle('list_projects', () => [P1, P2])
  fake.handle('list_sessions', ({ projectId }) => (projectId === 'p1' ? [S1, S2] : [S3]))
  fake.handle('search_sessions', () => [])
  fake.handle('load_session', () => [])
  fake.handle('delete_session', () => null)
  fake.handle('kill_session', () => null)
  projects = useProjectsStore()
  sessions = useSessionStore()
})

afterEach(() => {
  while (mounted.length) mounted.pop().unmount()
  vi.useRealTimers()
  vi.restoreAllMocks()
})

async function mountPanel(props = {}) {
  const wrapper = mount(SessionPanel, {
    props,
    attachTo: document.body,
    global: { stubs: { teleport: true } },
  })
  mounted.push(wrapper)
  await flushPromises()
  return wrapper
}

async function loadedPanel(props) {
  await projects.load()
  return mountPanel(props)
}

const callsOf = (name) => fake.calls.filter((call) => call.name === name)
const rowNames = (wrapper) => wrapper.findAll('[data-testid="session-row-name"]').map((name) => name.text())
const message = (wrapper) => {
  const found = wrapper.find('[data-testid="session-list-message"]')
  return found.exists() ? found.text() : null
}
const row = (wrapper, id) => wrapper.find(`[data-testid="session-row"][data-session-id="${id}"]`)

function deferred() {
  let resolve
  const promise = new Promise((yes) => {
    resolve = yes
  })
  return { promise, resolve }
}

describe('session panel: search', () => {
  beforeEach(() => vi.useFakeTimers())

  async function type(wrapper, text) {
    await wrapper.find('[data-testid="session-search"]').setValue(text)
  }

  it('searches once, the set delay after the last keystroke, with the text as typed', async () => {
    fake.handle('search_sessions', ({ query }) => (query === ' parser ' ? [S1] : [S2]))
    const wrapper = await loadedPanel()
    // The delay is written out: the constant itself is what this pins.
    for (const text of [' p', ' par', ' parser ']) {
      await type(wrapper, text)
      await vi.advanceTimersByTimeAsync(249)
    }
    expect(callsOf('search_sessions')).toEqual([])

    await vi.advanceTimersByTimeAsync(1)
    await flushPromises()

    expect(callsOf('search_sessions').map((call) => call.args)).toEqual([{ projectId: 'p1', query: ' parser ' }])
    expect(rowNames(wrapper)).toEqual(['Parser work'])
  })

  it('starts no search for blanks and shows the saved sessions', async () => {
    const wrapper = await loadedPanel()
    await type(wrapper, '   ')
    await vi.advanceTimersByTimeAsync(SEARCH_DELAY_MS * 4)
    expect(callsOf('search_sessions')).toEqual([])
    expect(rowNames(wrapper)).toEqual(['Parser work', '22222222'])
  })

  it.each([
    ['blanks', '   ', 'No results.'],
    ['a text with no match', 'zzz', 'No results.'],
    ['an empty field', '', 'No sessions yet.'],
  ])('reads the empty list with %s in the field', async (_, text, expected) => {
    fake.handle('list_sessions', () => [])
    const wrapper = await loadedPanel()
    await type(wrapper, 'x')
    await type(wrapper, text)
    await vi.advanceTimersByTimeAsync(SEARCH_DELAY_MS)
    await flushPromises()
    expect(message(wrapper)).toBe(expected)
  })

  it.each([
    ['the older answers last', ['new', 'old']],
    ['the older answers first', ['old', 'new']],
  ])('shows only the newest search when %s', async (_, order) => {
    const answers = {}
    fake.handle('search_sessions', ({ query }) => {
      answers[query] = deferred()
      return answers[query].promise
    })
    const wrapper = await loadedPanel()
    await type(wrapper, 'old')
    await vi.advanceTimersByTimeAsync(SEARCH_DELAY_MS)
    await type(wrapper, 'new')
    await vi.advanceTimersByTimeAsync(SEARCH_DELAY_MS)
    expect(Object.keys(answers)).toEqual(['old', 'new'])

    for (const query of order) {
      answers[query].resolve(query === 'new' ? [S2] : [S1])
      await flushPromises()
      expect(rowNames(wrapper)).not.toContain('Parser work')
    }
    expect(rowNames(wrapper)).toEqual(['22222222'])
  })
})

describe('session panel: the current project', () => {
  it("fetches the current project's sessions once on mount", async () => {
    const wrapper = await loadedPanel()
    expect(callsOf('list_sessions').map((call) => call.args)).toEqual([{ projectId: 'p1' }])
    expect(rowNames(wrapper)).toEqual(['Parser work', '22222222'])
  })

  it('switches project from the dropdown, emptying the search first', async () => {
    vi.useFakeTimers()
    fake.handle('search_sessions', () => [S1])
    const wrapper = await loadedPanel()
    await wrapper.find('[data-testid="session-search"]').setValue('parser')
    await vi.advanceTimersByTimeAsync(SEARCH_DELAY_MS)
    await flushPromises()

    await wrapper.find('[data-testid="project-selector"]').trigger('click')
    const options = wrapper.findAll('[data-testid="project-option"]')
    expect(options.map((option) => option.text())).toEqual(['Orvalt1', 'Tirvex1'])
    expect(options[0].classes()).toContain('is-current')
    await options[1].trigger('click')
    await flushPromises()

    expect(projects.currentProjectId).toBe('p2')
    expect(wrapper.find('[data-testid="project-dropdown"]').exists()).toBe(false)
    expect(wrapper.find('[data-testid="session-search"]').element.value).toBe('')
    expect(callsOf('list_sessions').at(-1).args).toEqual({ projectId: 'p2' })
    expect(rowNames(wrapper)).toEqual(['Other project'])

    // The old project's results are gone, not merely hidden.
    fake.handle('search_sessions', () => new Promise(() => {}))
    await wrapper.find('[data-testid="session-search"]').setValue('parser')
    expect(message(wrapper)).toBe('No results.')
  })

  it('empties the session list when no project is left current', async () => {
    const wrapper = await loadedPanel()
    const fetches = callsOf('list_sessions').length
    projects.setCurrentProject(null)
    await flushPromises()
    expect(sessions.savedSessions).toEqual([])
    expect(callsOf('list_sessions')).toHaveLength(fetches)
    expect(message(wrapper)).toBe('Select or create a project to start.')
  })

  it('reads the no-project texts without any project', async () => {
    fake.handle('list_projects', () => [])
    const wrapper = await loadedPanel()
    expect(wrapper.find('[data-testid="project-selector-title"]').text()).toBe('No project')
    expect(wrapper.find('[data-testid="project-edit"]').exists()).toBe(false)
    expect(message(wrapper)).toBe('Select or create a project to start.')
    expect(callsOf('list_sessions')).toEqual([])
    await wrapper.find('[data-testid="project-selector"]').trigger('click')
    expect(wrapper.find('[data-testid="project-dropdown"]').text()).toBe('No projects yet')
  })

  it.each([
    ['#7ec8a0', '#7ec8a0'],
    ['not a colour', 'not a colour'],
  ])('hands the colour %j to the dot only as its custom property', async (color, value) => {
    fake.handle('list_projects', () => [{ ...P1, color }])
    const wrapper = await loadedPanel()
    const dot = wrapper.find('[data-testid="project-selector-dot"]').element
    expect(dot.style.getPropertyValue('--project-color')).toBe(value)
    expect(dot.style.backgroundColor).toBe('')
    expect(dot.style.background).toBe('')
  })
})

describe('session panel: rows', () => {
  it('heads the list with a placeholder for an open session it lacks', async () => {
    sessions.sessionId = OPEN_ID
    const wrapper = await loadedPanel()
    const placeholder = wrapper.findAll('[data-testid="session-row"]')[0]
    expect(placeholder.attributes('data-session-id')).toBe(OPEN_ID)
    expect(placeholder.find('[data-testid="session-row-name"]').text()).toBe('99999999')
    expect(placeholder.find('[data-testid="session-row-date"]').text()).toBe('')
    expect(placeholder.find('.row-count').text()).toBe('0')
    expect(placeholder.classes()).toContain('is-open')
    expect(rowNames(wrapper)).toEqual(['99999999', 'Parser work', '22222222'])
  })

  it('ignores clicks on every row while a run goes, the open one too', async () => {
    const wrapper = await loadedPanel()
    sessions.sessionId = S1.id
    sessions.running = true
    await flushPromises()
    expect(row(wrapper, S1.id).find('[data-testid="session-row-running"]').attributes('title')).toBe('running')
    expect(row(wrapper, S2.id).classes()).toContain('is-busy')

    await row(wrapper, S1.id).trigger('click')
    await row(wrapper, S2.id).trigger('click')
    await flushPromises()
    expect(callsOf('load_session')).toEqual([])
    expect(callsOf('kill_session')).toEqual([])

    sessions.running = false
    await flushPromises()
    await row(wrapper, S2.id).trigger('click')
    await flushPromises()
    expect(callsOf('load_session').map((call) => call.args)).toEqual([{ sessionId: S2.id }])
    expect(sessions.sessionId).toBe(S2.id)
  })

  it("marks the running name in the other model's colour only off the default model", async () => {
    const wrapper = await loadedPanel()
    sessions.sessionId = S1.id
    sessions.running = true
    sessions.sessionModel = 'opus'
    await flushPromises()
    expect(row(wrapper, S1.id).classes()).toEqual(expect.arrayContaining(['is-running', 'alt-model']))
    sessions.sessionModel = 'sonnet'
    await flushPromises()
    expect(row(wrapper, S1.id).classes()).not.toContain('alt-model')
  })

  const deleteDialog = (wrapper) => wrapper.find('[data-testid="delete-session-dialog"]')

  it.each([
    ['Delete', 'delete-session-confirm', () => null, [S2.id]],
    ['Delete, when the command fails', 'delete-session-confirm', () => Promise.reject('database is locked'), [S2.id]],
    ['Cancel', 'delete-session-cancel', () => null, []],
    ['the backdrop', 'delete-session-dialog-backdrop', () => null, []],
  ])('closes the delete dialog after %s', async (_, testid, answer, deleted) => {
    fake.handle('delete_session', answer)
    const wrapper = await loadedPanel()
    await row(wrapper, S2.id).find('[data-testid="session-row-delete"]').trigger('click')
    expect(callsOf('load_session')).toEqual([])
    expect(deleteDialog(wrapper).find('[data-testid="delete-session-name"]').text()).toBe('22222222')

    await wrapper.find(`[data-testid="${testid}"]`).trigger('click')
    await flushPromises()

    expect(deleteDialog(wrapper).exists()).toBe(false)
    expect(callsOf('delete_session').map((call) => call.args.sessionId)).toEqual(deleted)
  })
})

describe('session panel: frame', () => {
  it.each([
    [{}, '220px'],
    [{ width: 300 }, '300px'],
  ])('is as wide as %j says, and 28 pixels collapsed', async (props, width) => {
    const wrapper = await loadedPanel(props)
    const panel = wrapper.find('[data-testid="session-panel"]')
    const toggle = wrapper.find('[data-testid="session-panel-collapse"]')
    expect(panel.element.style.width).toBe(width)
    expect([toggle.text(), toggle.attributes('title')]).toEqual(['‹', 'Collapse'])

    await toggle.trigger('click')
    expect(panel.element.style.width).toBe('28px')
    expect([toggle.text(), toggle.attributes('title')]).toEqual(['›', 'Expand'])
    expect(panel.text()).not.toContain('Sessions')
    expect(wrapper.find('[data-testid="session-search"]').exists()).toBe(false)
  })

  it('opens an empty new-project dialog from outside, even collapsed', async () => {
    const wrapper = await loadedPanel()
    await wrapper.find('[data-testid="project-edit"]').trigger('click')
    const dialog = () => wrapper.find('[data-testid="project-dialog"]')
    expect(dialog().text()).toContain('Edit project')
    expect(wrapper.find('[data-testid="project-field-title"]').element.value).toBe('Orvalt')

    await wrapper.find('[data-testid="session-panel-collapse"]').trigger('click')
    wrapper.vm.openNewProject()
    await flushPromises()
    expect(dialog().text()).toContain('New project')
    expect(wrapper.find('[data-testid="project-field-title"]').element.value).toBe('')
    expect(wrapper.find('[data-testid="project-field-color"]').element.value).toBe('')
  })

  it('makes a project created in the dialog current and lists its sessions', async () => {
    fake.handle('create_project', (args) => project('p3', args.title, { sessionCount: 0 }))
    const wrapper = await loadedPanel()
    await wrapper.find('[data-testid="project-new"]').trigger('click')
    await wrapper.find('[data-testid="project-field-title"]').setValue('Fresh')
    await wrapper.find('[data-testid="project-save"]').trigger('click')
    await flushPromises()

    expect(wrapper.find('[data-testid="project-dialog"]').exists()).toBe(false)
    expect(wrapper.find('[data-testid="project-selector-title"]').text()).toBe('Fresh')
    expect(callsOf('list_sessions').at(-1).args).toEqual({ projectId: 'p3' })
    await wrapper.find('[data-testid="project-selector"]').trigger('click')
    expect(wrapper.findAll('[data-testid="project-option"]').map((o) => o.text())).toEqual([
      'Fresh0',
      'Orvalt1',
      'Tirvex1',
    ])
  })
})

describe('session panel: hostile texts stay plain text', () => {
  const title = HOSTILE_LINE
  const hostileSessions = HOSTILE_TEXTS.map((text, index) =>
    session(`${index}${index}${index}${index}${index}${index}${index}${index}-eeee-4eee-8eee-eeeeeeeeeeee`, text, {
      command: text,
    }),
  )

  it('renders project titles, session titles and commands literally', async () => {
    fake.handle('list_projects', () => [project('p1', title), project('p2', HOSTILE_IMG)])
    fake.handle('list_sessions', () => hostileSessions)
    window.confirm = vi.fn(() => false)
    const wrapper = await loadedPanel()
    await wrapper.find('[data-testid="project-selector"]').trigger('click')
    await row(wrapper, hostileSessions[0].id).find('[data-testid="session-row-delete"]').trigger('click')

    expect(wrapper.find('[data-testid="project-selector-title"]').text()).toBe(title)
    expect(wrapper.findAll('[data-testid="project-option"]').map((o) => o.find('.project-name').text())).toEqual([
      title,
      HOSTILE_IMG,
    ])
    expect(rowNames(wrapper)).toEqual([...HOSTILE_TEXTS])
    expect(wrapper.findAll('[data-testid="session-row"]').map((r) => r.attributes('title'))).toEqual(
      hostileSessions.map((s) => `ID: ${s.id}\n${s.command}`),
    )
    expect(wrapper.find('[data-testid="delete-session-name"]').text()).toBe(HOSTILE_IMG)

    await wrapper.find('[data-testid="project-edit"]').trigger('click')
    await wrapper.find('[data-testid="project-delete"]').trigger('click')
    expect(window.confirm).toHaveBeenCalledWith(
      `Delete project "${title}" and all its sessions? This cannot be undone.`,
    )
    delete window.confirm

    expect(document.body.querySelectorAll('img, script, b')).toHaveLength(0)
    expect(window.__pwned).toBeUndefined()
  })
})
