import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import { flushPromises, mount } from '@vue/test-utils'
import { createPinia, setActivePinia } from 'pinia'
import { createFakeHost } from '../../host/fake.js'
import { useProjectsStore } from '../../stores/projects.js'
import { GRAPH_CHECK_DELAY_MS, GRAPH_MISSING_WARNING } from '../../composables/useGraphFileCheck.js'
import ProjectDialog from './ProjectDialog.vue'

const EDITED = {
  id: 'p1',
  title: 'Orvalt',
  slug: 'orvalt',
  description: null,
  workingDir: '/src/orvalt',
  color: '#7ec8a0',
  tirvexRef: '.tirvex/system.graph.json',
  createdAt: '2026-03-05T21:07:00+00:00',
  updatedAt: '2026-03-05T21:07:00+00:00',
  sessionCount: 4,
}

let fake
let store
const mounted = []

beforeEach(async () => {
  localStorage.clear()
  setActivePinia(createPinia())
  fake = createFakeHost()
  fake.install()
  fake.handle('list_projects', () => [EDITED])
  fake.handle('file_exists', () => true)
  store = useProjectsStore()
  await store.load()
})

afterEach(() => {
  while (mounted.length) mounted.pop().unmount()
  vi.useRealTimers()
  vi.restoreAllMocks()
})

function open(project = null) {
  const wrapper = mount(ProjectDialog, {
    props: { project },
    attachTo: document.body,
    global: { stubs: { teleport: true } },
  })
  mounted.push(wrapper)
  return wrapper
}

const field = (wrapper, key) => wrapper.find(`[data-testid="project-field-${key}"]`)
const text = (wrapper, testid) => {
  const found = wrapper.find(`[data-testid="${testid}"]`)
  return found.exists() ? found.text() : null
}
const callsOf = (name) => fake.calls.filter((call) => call.name === name)

async function fill(wrapper, values) {
  for (const [key, value] of Object.entries(values)) await field(wrapper, key).setValue(value)
}

async function save(wrapper) {
  await wrapper.find('[data-testid="project-save"]').trigger('click')
  await flushPromises()
}

function deferred() {
  let resolve, reject
  const promise = new Promise((yes, no) => {
    resolve = yes
    reject = no
  })
  return { promise, resolve, reject }
}

describe('project dialog: saving', () => {
  it.each(['', '   '])('refuses the title %j with "Title required."', async (title) => {
    const wrapper = open()
    await fill(wrapper, { title, description: 'kept' })
    await save(wrapper)
    expect(text(wrapper, 'project-dialog-error')).toBe('Title required.')
    expect(callsOf('create_project')).toEqual([])
    expect(field(wrapper, 'description').element.value).toBe('kept')
    expect(wrapper.emitted('close')).toBeUndefined()
  })

  it('creates a project from trimmed fields, empty ones as null, and makes it current', async () => {
    fake.handle('create_project', (args) => ({ ...EDITED, ...args, id: 'p2', slug: 'new_one', sessionCount: 0 }))
    const wrapper = open()
    expect(document.activeElement).toBe(field(wrapper, 'title').element)
    expect(text(wrapper, 'project-dialog')).toContain('New project')
    expect(wrapper.find('[data-testid="project-delete"]').exists()).toBe(false)

    await fill(wrapper, { title: '  New one ', description: '   ', workingDir: ' /src/new ', color: '', tirvexRef: '' })
    await save(wrapper)

    expect(callsOf('create_project')[0].args).toEqual({
      title: 'New one',
      description: null,
      workingDir: '/src/new',
      color: null,
      tirvexRef: null,
    })
    expect(store.projects.map((p) => p.id)).toEqual(['p2', 'p1'])
    expect(store.currentProjectId).toBe('p2')
    expect(wrapper.emitted('close')).toHaveLength(1)
  })

  it('edits the given project with its fields filled in', async () => {
    fake.handle('update_project', () => null)
    const wrapper = open(EDITED)
    expect(text(wrapper, 'project-dialog')).toContain('Edit project')
    expect(field(wrapper, 'title').element.value).toBe('Orvalt')
    expect(field(wrapper, 'description').element.value).toBe('')
    expect(field(wrapper, 'tirvexRef').element.value).toBe('.tirvex/system.graph.json')

    await fill(wrapper, { title: 'Orvalt 2 ', description: ' Notes ' })
    await save(wrapper)

    expect(callsOf('update_project')[0].args).toEqual({
      id: 'p1',
      title: 'Orvalt 2',
      description: 'Notes',
      workingDir: '/src/orvalt',
      color: '#7ec8a0',
      tirvexRef: '.tirvex/system.graph.json',
    })
    expect(store.projects[0]).toMatchObject({ title: 'Orvalt 2', description: 'Notes', slug: 'orvalt' })
    expect(wrapper.emitted('close')).toHaveLength(1)
  })

  it('shows "Saving…" while waiting, then the command text unchanged with the fields kept', async () => {
    const answer = deferred()
    fake.handle('create_project', () => answer.promise)
    const wrapper = open()
    await fill(wrapper, { title: 'Orvalt', workingDir: '/src/x' })
    await wrapper.find('[data-testid="project-save"]').trigger('click')

    const button = wrapper.find('[data-testid="project-save"]')
    expect(button.text()).toBe('Saving…')
    expect(button.element.disabled).toBe(true)

    answer.reject('UNIQUE constraint failed: projects.slug')
    await flushPromises()

    expect(text(wrapper, 'project-dialog-error')).toBe('UNIQUE constraint failed: projects.slug')
    const again = wrapper.find('[data-testid="project-save"]')
    expect(again.text()).toBe('Save')
    expect(again.element.disabled).toBe(false)
    expect(field(wrapper, 'title').element.value).toBe('Orvalt')
    expect(field(wrapper, 'workingDir').element.value).toBe('/src/x')
    expect(store.projects.map((p) => p.id)).toEqual(['p1'])
    expect(store.currentProjectId).toBe('p1')
    expect(wrapper.emitted('close')).toBeUndefined()
  })

  it('closes on Cancel and on the backdrop without saving', async () => {
    const wrapper = open(EDITED)
    await wrapper.find('[data-testid="project-dialog"]').trigger('click')
    expect(wrapper.emitted('close')).toBeUndefined()
    await wrapper.find('[data-testid="project-cancel"]').trigger('click')
    await wrapper.find('[data-testid="project-dialog-backdrop"]').trigger('click')
    expect(wrapper.emitted('close')).toHaveLength(2)
    expect(callsOf('update_project')).toEqual([])
  })
})

describe('project dialog: graph-file check', () => {
  beforeEach(() => vi.useFakeTimers())

  const checks = () => callsOf('file_exists').map((call) => call.args.path)

  it.each([
    [false, 'File not found (will be created or linked later).'],
    [true, null],
    ['failure', null],
  ])('asks after the delay on opening; the answer %j warns %j', async (exists, warning) => {
    fake.handle('file_exists', () => (exists === 'failure' ? Promise.reject('boom') : exists))
    const wrapper = open({ ...EDITED, workingDir: ' /src/orvalt ', tirvexRef: ' g.json ' })

    // The delay is written out: the constant itself is what this pins.
    await vi.advanceTimersByTimeAsync(399)
    expect(checks()).toEqual([])
    await vi.advanceTimersByTimeAsync(1)
    await flushPromises()

    expect(checks()).toEqual(['/src/orvalt/g.json'])
    expect(text(wrapper, 'project-dialog-warning')).toBe(warning)
  })

  it('restarts the wait on every change and asks only for the last texts', async () => {
    const wrapper = open()
    await fill(wrapper, { workingDir: '/a' })
    for (const graph of ['g', 'gr', 'graph.json']) {
      await field(wrapper, 'tirvexRef').setValue(graph)
      await vi.advanceTimersByTimeAsync(GRAPH_CHECK_DELAY_MS - 100)
    }
    expect(checks()).toEqual([])
    await vi.advanceTimersByTimeAsync(100)
    expect(checks()).toEqual(['/a/graph.json'])
  })

  it.each([
    ['no folder', { workingDir: '  ', tirvexRef: 'g.json' }],
    ['no graph path', { workingDir: '/a', tirvexRef: '' }],
  ])('asks nothing with %s', async (_, values) => {
    const wrapper = open()
    await fill(wrapper, values)
    await vi.advanceTimersByTimeAsync(GRAPH_CHECK_DELAY_MS * 2)
    expect(checks()).toEqual([])
  })

  it('drops an answer for texts no longer typed, and clears the warning on a change', async () => {
    const answers = new Map()
    fake.handle('file_exists', ({ path }) => {
      const answer = deferred()
      answers.set(path, answer)
      return answer.promise
    })
    const wrapper = open()
    await fill(wrapper, { workingDir: '/a', tirvexRef: 'old.json' })
    await vi.advanceTimersByTimeAsync(GRAPH_CHECK_DELAY_MS)
    await field(wrapper, 'tirvexRef').setValue('new.json')
    await vi.advanceTimersByTimeAsync(GRAPH_CHECK_DELAY_MS)
    expect([...answers.keys()]).toEqual(['/a/old.json', '/a/new.json'])

    answers.get('/a/new.json').resolve(true)
    answers.get('/a/old.json').resolve(false)
    await flushPromises()
    expect(text(wrapper, 'project-dialog-warning')).toBeNull()

    await field(wrapper, 'tirvexRef').setValue('other.json')
    await vi.advanceTimersByTimeAsync(GRAPH_CHECK_DELAY_MS)
    answers.get('/a/other.json').resolve(false)
    await flushPromises()
    expect(text(wrapper, 'project-dialog-warning')).toBe(GRAPH_MISSING_WARNING)

    await field(wrapper, 'workingDir').setValue('/b')
    expect(text(wrapper, 'project-dialog-warning')).toBeNull()
  })

  it('never blocks saving', async () => {
    fake.handle('file_exists', () => false)
    fake.handle('update_project', () => null)
    const wrapper = open(EDITED)
    await vi.advanceTimersByTimeAsync(GRAPH_CHECK_DELAY_MS)
    await flushPromises()
    expect(text(wrapper, 'project-dialog-warning')).toBe(GRAPH_MISSING_WARNING)
    await save(wrapper)
    expect(callsOf('update_project')).toHaveLength(1)
    expect(wrapper.emitted('close')).toHaveLength(1)
  })
})

describe('project dialog: deleting the project', () => {
  // The page has no confirmation box of its own here; the test stands in for it.
  function askUser(answer) {
    window.confirm = vi.fn(() => answer)
    return window.confirm
  }
  afterEach(() => delete window.confirm)

  const QUESTION = 'Delete project "Orvalt" and all its sessions? This cannot be undone.'

  async function clickDelete(wrapper) {
    await wrapper.find('[data-testid="project-delete"]').trigger('click')
    await flushPromises()
  }

  it('asks first and does nothing on a refusal', async () => {
    const confirm = askUser(false)
    fake.handle('delete_project', () => null)
    const wrapper = open(EDITED)
    await clickDelete(wrapper)
    expect(confirm).toHaveBeenCalledWith(QUESTION)
    expect(callsOf('delete_project')).toEqual([])
    expect(wrapper.emitted('close')).toBeUndefined()
  })

  it('removes the project on confirmation and closes', async () => {
    askUser(true)
    fake.handle('delete_project', () => null)
    const wrapper = open(EDITED)
    await clickDelete(wrapper)
    expect(callsOf('delete_project')[0].args).toEqual({ id: 'p1' })
    expect(store.projects).toEqual([])
    expect(store.currentProjectId).toBeNull()
    expect(wrapper.emitted('close')).toHaveLength(1)
  })

  it('shows nothing and stays open when the removal fails', async () => {
    askUser(true)
    fake.handle('delete_project', () => Promise.reject('database is locked'))
    const wrapper = open(EDITED)
    await clickDelete(wrapper)
    expect(text(wrapper, 'project-dialog-error')).toBeNull()
    expect(wrapper.text()).not.toContain('database is locked')
    expect(store.projects.map((p) => p.id)).toEqual(['p1'])
    expect(store.currentProjectId).toBe('p1')
    expect(wrapper.emitted('close')).toBeUndefined()
  })
})
