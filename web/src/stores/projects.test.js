import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import { createPinia, setActivePinia } from 'pinia'
import { createFakeHost } from '../host/fake.js'
import { CURRENT_PROJECT_KEY, useProjectsStore } from './projects.js'

function project(id, extra = {}) {
  return {
    id,
    title: `Project ${id}`,
    slug: `project_${id}`,
    description: null,
    workingDir: null,
    color: null,
    tirvexRef: null,
    createdAt: '2026-03-05T21:07:00+00:00',
    updatedAt: '2026-03-05T21:07:00+00:00',
    sessionCount: 2,
    ...extra,
  }
}

const A = project('a')
const B = project('b')
const C = project('c')

let fake

beforeEach(() => {
  localStorage.clear()
  setActivePinia(createPinia())
  fake = createFakeHost()
  fake.install()
})

afterEach(() => vi.restoreAllMocks())

const callsOf = (name) => fake.calls.filter((call) => call.name === name)

async function loadedStore(list, currentId) {
  if (currentId !== undefined) localStorage.setItem(CURRENT_PROJECT_KEY, currentId)
  fake.handle('list_projects', () => list)
  const store = useProjectsStore()
  await store.load()
  return store
}

describe('current project in local storage', () => {
  it('starts from the stored id, and null without one', () => {
    expect(useProjectsStore().currentProjectId).toBeNull()
    setActivePinia(createPinia())
    localStorage.setItem(CURRENT_PROJECT_KEY, 'b')
    expect(useProjectsStore().currentProjectId).toBe('b')
  })

  it('writes an id and removes the item for null', () => {
    const store = useProjectsStore()
    store.setCurrentProject('a')
    expect(localStorage.getItem(CURRENT_PROJECT_KEY)).toBe('a')
    store.setCurrentProject(null)
    expect(store.currentProjectId).toBeNull()
    expect(localStorage.getItem(CURRENT_PROJECT_KEY)).toBeNull()
  })
})

describe('load', () => {
  it.each([
    ['keeps a stored id that names a project', 'b', [A, B], 'b'],
    ['moves a stale id to the first project', 'gone', [A, B], 'a'],
    ['moves a stale id to null for an empty list', 'gone', [], null],
    ['makes the first project current when none is', undefined, [B, A], 'b'],
    ['leaves null for an empty list', undefined, [], null],
  ])('%s', async (_, stored, list, expected) => {
    const store = await loadedStore(list, stored)
    expect(store.projects).toEqual(list)
    expect(store.currentProjectId).toBe(expected)
    expect(store.currentProject?.id ?? null).toBe(expected)
    expect(localStorage.getItem(CURRENT_PROJECT_KEY)).toBe(expected)
    expect(store.hasProjects).toBe(list.length > 0)
  })

  it('writes a failure to the console and changes nothing', async () => {
    const store = await loadedStore([A, B], 'b')
    const consoleError = vi.spyOn(console, 'error').mockImplementation(() => {})
    fake.handle('list_projects', () => Promise.reject('apertura DB: /home/u/.orvalt/orvalt.db'))

    await store.load()

    expect(consoleError).toHaveBeenCalledWith('[orvalt] list_projects:', 'apertura DB: /home/u/.orvalt/orvalt.db')
    expect(store.projects).toEqual([A, B])
    expect(store.currentProjectId).toBe('b')
  })
})

describe('create', () => {
  it('puts the answered project first and leaves the current project alone', async () => {
    const store = await loadedStore([A, B], 'b')
    const made = project('new', { title: ' Fresh ', sessionCount: 0 })
    fake.handle('create_project', () => made)

    const answer = await store.create({ title: ' Fresh ', color: '#7ec8a0' })

    expect(answer).toEqual(made)
    expect(callsOf('create_project')[0].args).toEqual({
      title: ' Fresh ',
      description: null,
      workingDir: null,
      color: '#7ec8a0',
      tirvexRef: null,
    })
    expect(store.projects.map((p) => p.id)).toEqual(['new', 'a', 'b'])
    expect(store.currentProjectId).toBe('b')
  })

  it('passes a failure on and adds nothing', async () => {
    const store = await loadedStore([A], 'a')
    fake.handle('create_project', () => Promise.reject('UNIQUE constraint failed: projects.slug'))
    await expect(store.create({ title: 'A' })).rejects.toBe('UNIQUE constraint failed: projects.slug')
    expect(store.projects).toEqual([A])
  })
})

describe('update', () => {
  const input = {
    title: 'Renamed',
    description: 'New text',
    workingDir: '/src/app',
    color: '#e06c75',
    tirvexRef: '.tirvex/system.graph.json',
  }

  it('sends the five fields and merges them without fetching the list again', async () => {
    const store = await loadedStore([A, project('b', { description: 'old', color: '#fff' })], 'a')
    fake.handle('update_project', () => null)

    await store.update('b', { ...input, description: undefined, color: null })

    const sent = { ...input, description: null, color: null }
    expect(callsOf('update_project')[0].args).toEqual({ id: 'b', ...sent })
    expect(callsOf('list_projects')).toHaveLength(1)
    expect(store.projects[0]).toEqual(A)
    expect(store.projects[1]).toEqual({ ...project('b'), ...sent })
  })

  it('changes nothing when the command fails', async () => {
    const store = await loadedStore([A, B], 'a')
    fake.handle('update_project', () => Promise.reject('database is locked'))
    await expect(store.update('b', input)).rejects.toBe('database is locked')
    expect(store.projects).toEqual([A, B])
  })
})

describe('remove', () => {
  it.each([
    ['the current project moves to the first remaining', [A, B, C], 'a', 'a', ['b', 'c'], 'b'],
    ['the current project moves on from the middle', [A, B, C], 'b', 'b', ['a', 'c'], 'a'],
    ['the last project leaves none current', [A], 'a', 'a', [], null],
    ['another project leaves the current one', [A, B, C], 'b', 'c', ['a', 'b'], 'b'],
  ])('%s', async (_, list, current, removed, left, expected) => {
    const store = await loadedStore(list, current)
    fake.handle('delete_project', () => null)

    await store.remove(removed)

    expect(callsOf('delete_project')[0].args).toEqual({ id: removed })
    expect(store.projects.map((p) => p.id)).toEqual(left)
    expect(store.currentProjectId).toBe(expected)
    expect(localStorage.getItem(CURRENT_PROJECT_KEY)).toBe(expected)
  })

  it('changes nothing when the command fails', async () => {
    const store = await loadedStore([A, B], 'a')
    fake.handle('delete_project', () => Promise.reject('database is locked'))
    await expect(store.remove('a')).rejects.toBe('database is locked')
    expect(store.projects).toEqual([A, B])
    expect(store.currentProjectId).toBe('a')
  })
})
