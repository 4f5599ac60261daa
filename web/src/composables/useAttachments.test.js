import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import { defineComponent, nextTick } from 'vue'
import { mount } from '@vue/test-utils'
import { createPinia, setActivePinia } from 'pinia'
import { createFakeHost } from '../host/fake.js'
import { useProjectsStore } from '../stores/projects.js'
import { useSessionStore } from '../stores/session.js'
import { useSettingsStore } from '../stores/settings.js'
import { defaultSettings } from '../lib/settingsDefaults.js'
import { NO_FOLDER_MESSAGE, useAttachments } from './useAttachments.js'
import { useHandoffs } from './useHandoffs.js'

const SETTINGS = {
  ...defaultSettings(),
  profiles: [{ label: 'Work', binary: '/bin/claude', configDir: null, language: 'English' }],
}

function deferred() {
  let resolve, reject
  const promise = new Promise((res, rej) => {
    resolve = res
    reject = rej
  })
  return { promise, resolve, reject }
}

// Lets every pending bridge answer and watcher run.
async function settle() {
  for (let i = 0; i < 10; i++) {
    await Promise.resolve()
    await nextTick()
  }
}

let fake
let wrapper
const messages = []

// The composables live as long as a component, as in the page.
function mountComposables() {
  let result
  wrapper = mount(
    defineComponent({
      setup() {
        const attachments = useAttachments((text) => messages.push(text))
        result = { ...attachments, handoffs: useHandoffs(attachments.workingDir) }
        return () => null
      },
    }),
  )
  return result
}

function savedFolders() {
  return fake.calls.filter((c) => c.name === 'save_settings_cmd').map((c) => c.args.settings.lastWorkingDir)
}

beforeEach(async () => {
  setActivePinia(createPinia())
  localStorage.clear()
  messages.length = 0
  fake = createFakeHost()
  fake.install()
  fake.handle('get_settings', () => SETTINGS)
  fake.handle('save_settings_cmd', () => null)
  fake.handle('list_projects', () => [])
  fake.handle('file_exists', () => true)
  fake.handle('list_handoffs', () => [])
  await useSettingsStore().load()
  vi.spyOn(console, 'error').mockImplementation(() => {})
})

afterEach(() => {
  wrapper?.unmount()
  vi.restoreAllMocks()
  delete window.__ORVALT_HOST__
})

describe('the working folder', () => {
  it('follows a loaded session without saving it, and saves a later choice', async () => {
    const state = mountComposables()
    const session = useSessionStore()
    session.sessionId = 'loaded'
    session.sessionWorkingDir = '/repo/loaded'
    await settle()
    expect(state.workingDir.value).toBe('/repo/loaded')
    expect(savedFolders()).toEqual([])

    state.workingDir.value = '/repo/chosen'
    await settle()
    expect(savedFolders()).toEqual(['/repo/chosen'])

    // A blank session has no folder and leaves the chosen one in place.
    session.sessionId = null
    session.sessionWorkingDir = ''
    await settle()
    expect(state.workingDir.value).toBe('/repo/chosen')
  })

  it('adopts a newly current project folder only while no folder is set', async () => {
    const projects = useProjectsStore()
    projects.projects = [
      { id: 'p1', title: 'One', workingDir: '/repo/one' },
      { id: 'p2', title: 'Two', workingDir: '/repo/two' },
      { id: 'p3', title: 'Three', workingDir: null },
    ]
    const state = mountComposables()
    await state.loadWorkingDir()

    projects.setCurrentProject('p3')
    await settle()
    expect(state.workingDir.value).toBe('')
    projects.setCurrentProject('p1')
    await settle()
    expect(state.workingDir.value).toBe('/repo/one')
    projects.setCurrentProject('p2')
    await settle()
    expect(state.workingDir.value).toBe('/repo/one')
    expect(savedFolders()).toEqual(['/repo/one'])
  })

  it('clearing the folder empties the marks, hides the banners and stores null', async () => {
    fake.handle('file_exists', () => false)
    fake.handle('list_handoffs', () => ['tirvex-handoff-a.md'])
    const state = mountComposables()
    state.workingDir.value = '/repo'
    state.attachments.value = ['gone.txt']
    await settle()
    expect(state.attachmentExists.value).toEqual({ 'gone.txt': false })
    expect(state.handoffs.visible.value).toEqual(['tirvex-handoff-a.md'])

    state.workingDir.value = ''
    await settle()
    expect(state.attachmentExists.value).toEqual({})
    expect(state.handoffs.visible.value).toEqual([])
    expect(savedFolders().at(-1)).toBeNull()
  })
})

describe('existence marks', () => {
  it('checks each name under the documents folder and replaces the marks only when all have answered', async () => {
    const answers = { 'a.txt': deferred(), 'b.md': deferred() }
    fake.handle('file_exists', ({ path }) => answers[path.split('/').pop()].promise)
    const state = mountComposables()
    state.workingDir.value = '/repo'
    state.attachments.value = ['a.txt', 'b.md']
    await settle()
    answers['a.txt'].resolve(false)
    await settle()
    expect(state.attachmentExists.value).toEqual({})
    answers['b.md'].resolve(true)
    await settle()
    expect(state.attachmentExists.value).toEqual({ 'a.txt': false, 'b.md': true })
    expect(fake.calls.filter((c) => c.name === 'file_exists').map((c) => c.args.path)).toEqual([
      '/repo/.orvaltdocs/a.txt',
      '/repo/.orvaltdocs/b.md',
    ])
  })

  it('keeps the newest round when an older one answers after it, and the old marks after a failed round', async () => {
    const rounds = []
    fake.handle('file_exists', () => {
      const answer = deferred()
      rounds.push(answer)
      return answer.promise
    })
    const state = mountComposables()
    state.workingDir.value = '/old'
    state.attachments.value = ['a.txt']
    await settle()
    state.workingDir.value = '/new'
    await settle()
    expect(rounds).toHaveLength(2)
    rounds[1].resolve(true)
    await settle()
    rounds[0].resolve(false)
    await settle()
    expect(state.attachmentExists.value).toEqual({ 'a.txt': true })

    state.attachments.value = ['a.txt', 'b.md']
    await settle()
    rounds[2].reject('disk gone')
    await settle()
    expect(state.attachmentExists.value).toEqual({ 'a.txt': true })
  })
})

describe('attaching', () => {
  it('copies dropped files one at a time in order, skipping a failed copy and a name already listed', async () => {
    const copied = []
    fake.handle('copy_to_orvaltdocs', ({ src, workingDir }) => {
      copied.push([src, workingDir])
      if (src === '/in/second.txt') throw new Error('copy failed')
      return src.split('/').pop()
    })
    const state = mountComposables()
    state.workingDir.value = '/repo'
    state.attachments.value = ['third.md']
    await state.handleDroppedPaths(['/in/first.txt', '/in/second.txt', '/in/third.md', '/in/fourth.md'])
    expect(copied.map(([src]) => src)).toEqual(['/in/first.txt', '/in/second.txt', '/in/third.md', '/in/fourth.md'])
    expect(copied.every(([, dir]) => dir === '/repo')).toBe(true)
    expect(state.attachments.value).toEqual(['third.md', 'first.txt', 'fourth.md'])
    expect(useSessionStore().sessionAttachments).toEqual(['third.md', 'first.txt', 'fourth.md'])
    expect(messages).toEqual([])
  })

  it('ignores a drop while no folder is set', async () => {
    fake.handle('copy_to_orvaltdocs', () => 'x.txt')
    const state = mountComposables()
    await state.handleDroppedPaths(['/in/x.txt'])
    expect(fake.calls.some((c) => c.name === 'copy_to_orvaltdocs')).toBe(false)
    expect(state.attachments.value).toEqual([])
  })

  it.each([
    ['a chosen folder', '/repo/picked', '/repo/picked', ['/repo/picked']],
    ['a cancelled picker', null, '/repo/kept', []],
  ])('pickWorkingDir with %s', async (_, answer, folder, saved) => {
    fake.handle('pick_directory', () => answer)
    const state = mountComposables()
    state.workingDir.value = '/repo/kept'
    fake.calls.length = 0
    await state.pickWorkingDir()
    await settle()
    expect(state.workingDir.value).toBe(folder)
    expect(savedFolders()).toEqual(saved)
  })

  it('without a folder, says so and asks for one first; a cancel there adds nothing', async () => {
    fake.handle('pick_directory', () => null)
    fake.handle('pick_file', () => '/in/a.txt')
    const state = mountComposables()
    await state.attachFile()
    expect(messages).toEqual([NO_FOLDER_MESSAGE])
    expect(fake.calls.map((c) => c.name)).toContain('pick_directory')
    expect(fake.calls.map((c) => c.name)).not.toContain('pick_file')
    expect(state.workingDir.value).toBe('')
    expect(state.attachments.value).toEqual([])
  })

  it('with a folder chosen on the way, copies the picked file into it and lists its stored name once', async () => {
    fake.handle('pick_directory', () => '/repo')
    fake.handle('pick_file', () => '/in/a.txt')
    fake.handle('copy_to_orvaltdocs', () => 'a (1).txt')
    const state = mountComposables()
    await state.attachFile()
    await state.attachFile()
    expect(fake.calls.filter((c) => c.name === 'copy_to_orvaltdocs').map((c) => c.args)).toEqual([
      { src: '/in/a.txt', workingDir: '/repo' },
      { src: '/in/a.txt', workingDir: '/repo' },
    ])
    expect(state.attachments.value).toEqual(['a (1).txt'])
    expect(fake.calls.filter((c) => c.name === 'pick_directory')).toHaveLength(1)
  })

  it('removing a chip touches no file', async () => {
    const state = mountComposables()
    state.workingDir.value = '/repo'
    state.attachments.value = ['a.txt', 'b.md']
    await settle()
    fake.calls.length = 0
    state.removeAttachment('a.txt')
    await settle()
    expect(state.attachments.value).toEqual(['b.md'])
    expect(fake.calls.map((c) => c.name)).toEqual(['file_exists'])
  })
})

describe('hand-offs', () => {
  it('keeps a dismissed name hidden for the page life, also after the folder is chosen again', async () => {
    fake.handle('list_handoffs', ({ workingDir }) =>
      workingDir === '/repo' ? ['tirvex-handoff-1.md', 'tirvex-handoff-2.md'] : ['tirvex-handoff-3.md'],
    )
    const state = mountComposables()
    state.workingDir.value = '/repo'
    await settle()
    state.handoffs.dismiss('tirvex-handoff-1.md')
    expect(state.handoffs.visible.value).toEqual(['tirvex-handoff-2.md'])
    state.workingDir.value = '/other'
    await settle()
    state.workingDir.value = '/repo'
    await settle()
    expect(state.handoffs.detected.value).toEqual(['tirvex-handoff-1.md', 'tirvex-handoff-2.md'])
    expect(state.handoffs.visible.value).toEqual(['tirvex-handoff-2.md'])
  })

  it('shows no banners when the listing fails', async () => {
    fake.handle('list_handoffs', () => {
      throw new Error('no such folder')
    })
    const state = mountComposables()
    state.workingDir.value = '/repo'
    await settle()
    expect(state.handoffs.visible.value).toEqual([])
  })

  it('reads a hand-off from the folder by name', async () => {
    fake.handle('read_handoff', ({ workingDir, filename }) => `${workingDir}|${filename}`)
    const state = mountComposables()
    state.workingDir.value = '/repo'
    await expect(state.handoffs.readHandoff('tirvex-handoff-1.md')).resolves.toBe('/repo|tirvex-handoff-1.md')
  })
})
