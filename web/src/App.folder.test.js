import { describe, expect, it } from 'vitest'
import { makeSession } from '../fixtures/sessions.js'
import {
  byTestId,
  deferred,
  mountApp,
  PROJECT,
  settingsWith,
  settle,
  textOf,
  useAppHarness,
} from './testing/appHarness.js'

useAppHarness()

const callsOf = (app, name) => app.fake.calls.filter((c) => c.name === name)
const savedFolders = (app) => callsOf(app, 'save_settings_cmd').map((c) => c.args.settings.lastWorkingDir)
const commandsSince = (app, from) => app.fake.calls.slice(from).map((c) => c.name)
const folderShown = () => byTestId('folder-path')?.textContent.trim() ?? null
const baseName = (path) => path.split('/').pop()

// Each chip as the user sees it: its name, and " (missing)" when drawn red.
const chips = () =>
  [...document.querySelectorAll('[data-testid="attachment-chip"]')].map((chip) => {
    const name = chip.querySelector('.chip-name').textContent
    const missing = chip.classList.contains('missing') && chip.title === `File not found: ${name}`
    return missing ? `${name} (missing)` : name
  })
const banners = () => [...document.querySelectorAll('[data-testid="handoff-banner"] b')].map((b) => b.textContent)

const storedSession = (id, extra = {}) =>
  makeSession({
    id,
    projectId: PROJECT.id,
    startedAt: '2026-03-05T21:07:00+00:00',
    command: 'look around',
    title: `Session ${id}`,
    atomCount: 0,
    ...extra,
  })

async function openRow(id) {
  document.querySelector(`[data-testid="session-row"][data-session-id="${id}"]`).click()
  await settle()
}

async function pickFolder(app, answer) {
  app.fake.handle('pick_directory', answer)
  byTestId('folder-group').click()
  await settle()
}

async function chooseProject(id) {
  byTestId('project-selector').click()
  await settle()
  document.querySelector(`[data-testid="project-option"][data-project-id="${id}"]`).click()
  await settle()
}

// Drops as the window delivers them: an enter, then the drop with its paths.
async function dropFiles(app, paths) {
  app.fake.emit('window:drag-enter', null)
  app.fake.emit('window:drag-drop', { paths })
  await settle()
}

const copyByName = (fake) => fake.handle('copy_to_orvaltdocs', ({ src }) => baseName(src))

// Existence checks held open per path until the test answers them; a path
// asked twice (two rounds) is answered for both.
function heldChecks() {
  const pending = new Map()
  return {
    handler: ({ path }) => {
      const answer = deferred()
      if (!pending.has(path)) pending.set(path, [])
      pending.get(path).push(answer)
      return answer.promise
    },
    waiting: (path) => pending.get(path)?.length ?? 0,
    async answer(path, value) {
      for (const held of pending.get(path) ?? []) held.resolve(value)
      pending.delete(path)
      await settle()
    },
  }
}

describe('the working folder', () => {
  it('follows a loaded session without saving it, and saves a later choice', async () => {
    const app = await mountApp({
      settings: settingsWith({ lastWorkingDir: '/stored' }),
      host: { sessions: [storedSession('S1', { workingDir: '/repo/loaded' })] },
    })
    await openRow('S1')
    expect(folderShown()).toBe('/repo/loaded')
    expect(savedFolders(app)).toEqual([])

    // Another setting saved meanwhile still carries the user's own folder.
    byTestId('veltis-toggle').click()
    await settle()
    expect(savedFolders(app)).toEqual(['/stored'])

    // A blank session has no folder and leaves the one in place.
    byTestId('new-session').click()
    await settle()
    expect(folderShown()).toBe('/repo/loaded')

    await pickFolder(app, () => '/repo/chosen')
    expect(folderShown()).toBe('/repo/chosen')
    expect(savedFolders(app)).toEqual(['/stored', '/repo/chosen'])
    expect(app.db.settings.lastWorkingDir).toBe('/repo/chosen')
  })

  const PROJECTS = [
    { ...PROJECT, id: 'p1', workingDir: null },
    { ...PROJECT, id: 'p2', title: 'Two', workingDir: '/two' },
    { ...PROJECT, id: 'p3', title: 'Three', workingDir: '/three' },
  ]

  it.each([
    ['no folder set', null, false, ['p2'], '/two', ['/two']],
    ['a folder set', '/stored', false, ['p2'], '/stored', []],
    ['a folder taken from a project before', null, false, ['p2', 'p3'], '/two', ['/two']],
    ['the folder cleared first', '/stored', true, ['p2'], '/two', [null, '/two']],
  ])('a project change with %s', async (_, lastWorkingDir, clearFirst, choices, folder, saves) => {
    const app = await mountApp({ projects: PROJECTS, settings: settingsWith({ lastWorkingDir }) })
    if (clearFirst) {
      byTestId('folder-clear').click()
      await settle()
    }
    for (const id of choices) await chooseProject(id)
    expect(app.projects.currentProjectId).toBe(choices.at(-1))
    expect(folderShown()).toBe(folder)
    expect(savedFolders(app)).toEqual(saves)
  })

  it('clearing the folder empties the marks, hides the banners and stores null', async () => {
    const app = await mountApp({
      settings: settingsWith({ lastWorkingDir: '/repo' }),
      before: (fake) => {
        copyByName(fake)
        fake.handle('file_exists', () => false)
        fake.handle('list_handoffs', () => ['tirvex-handoff-1.md'])
      },
    })
    await dropFiles(app, ['/in/gone.txt'])
    expect([chips(), banners()]).toEqual([['gone.txt (missing)'], ['tirvex-handoff-1.md']])

    const from = app.fake.calls.length
    byTestId('folder-clear').click()
    await settle()
    expect([chips(), banners(), folderShown()]).toEqual([['gone.txt'], [], null])
    expect(byTestId('files-group').title).toBe('Choose working directory and attach file')
    // Nothing is asked of a folder that is not there.
    expect(commandsSince(app, from)).toEqual(['save_settings_cmd'])
    expect([savedFolders(app), app.db.settings.lastWorkingDir]).toEqual([[null], null])
  })
})

describe('existence marks', () => {
  it('are replaced only when every check of a round has answered, one check at a time', async () => {
    const checks = heldChecks()
    const app = await mountApp({
      settings: settingsWith({ lastWorkingDir: '/repo' }),
      host: { sessions: [storedSession('S1', { workingDir: '/repo', attachments: ['a.txt', 'b.md'] })] },
      before: (fake) => {
        copyByName(fake)
        fake.handle('file_exists', checks.handler)
      },
    })
    await openRow('S1')
    // Unanswered names are drawn as present.
    expect(chips()).toEqual(['a.txt', 'b.md'])
    expect([checks.waiting('/repo/.orvaltdocs/a.txt'), checks.waiting('/repo/.orvaltdocs/b.md')]).toEqual([1, 0])

    await checks.answer('/repo/.orvaltdocs/a.txt', false)
    expect(chips()).toEqual(['a.txt', 'b.md'])
    await checks.answer('/repo/.orvaltdocs/b.md', true)
    expect(chips()).toEqual(['a.txt (missing)', 'b.md'])

    // A new round keeps the old marks until its last answer.
    await dropFiles(app, ['/in/c.txt'])
    await checks.answer('/repo/.orvaltdocs/a.txt', true)
    await checks.answer('/repo/.orvaltdocs/b.md', true)
    expect(chips()).toEqual(['a.txt (missing)', 'b.md', 'c.txt'])
    await checks.answer('/repo/.orvaltdocs/c.txt', false)
    expect(chips()).toEqual(['a.txt', 'b.md', 'c.txt (missing)'])
  })

  it.each([
    ['present', true, false, ['a.txt']],
    ['missing', false, true, ['a.txt (missing)']],
  ])('keep the newest round (%s) when an older round answers after it', async (_, newer, older, shown) => {
    const checks = heldChecks()
    const app = await mountApp({
      settings: settingsWith({ lastWorkingDir: '/old' }),
      host: { sessions: [storedSession('S1', { workingDir: '/old', attachments: ['a.txt'] })] },
      before: (fake) => fake.handle('file_exists', checks.handler),
    })
    await openRow('S1')
    await pickFolder(app, () => '/new')
    expect([checks.waiting('/old/.orvaltdocs/a.txt') > 0, checks.waiting('/new/.orvaltdocs/a.txt')]).toEqual([true, 1])
    await checks.answer('/new/.orvaltdocs/a.txt', newer)
    await checks.answer('/old/.orvaltdocs/a.txt', older)
    expect(chips()).toEqual(shown)
  })
})

describe('dropped files', () => {
  it('are copied one at a time in order, the failed second one skipped without a message', async () => {
    const firstCopy = deferred()
    const app = await mountApp({
      settings: settingsWith({ lastWorkingDir: '/repo' }),
      before: (fake) =>
        fake.handle('copy_to_orvaltdocs', ({ src }) => {
          if (src === '/in/first.txt') return firstCopy.promise
          if (src === '/in/second.txt') throw 'No such file or directory (os error 2)'
          return baseName(src)
        }),
    })
    await dropFiles(app, ['/in/first.txt', '/in/second.txt', '/in/third.md'])
    expect(callsOf(app, 'copy_to_orvaltdocs')).toHaveLength(1)
    // The list holds the name the copy was stored under.
    firstCopy.resolve('first (1).txt')
    await settle()
    expect(callsOf(app, 'copy_to_orvaltdocs').map((c) => c.args)).toEqual([
      { src: '/in/first.txt', workingDir: '/repo' },
      { src: '/in/second.txt', workingDir: '/repo' },
      { src: '/in/third.md', workingDir: '/repo' },
    ])
    expect(chips()).toEqual(['first (1).txt', 'third.md'])
    expect(app.session.sessionAttachments).toEqual(['first (1).txt', 'third.md'])
    expect(byTestId('error-toast')).toBeNull()
  })

  it('removing a chip leaves the file alone, and the file can be attached again', async () => {
    const app = await mountApp({ settings: settingsWith({ lastWorkingDir: '/repo' }), before: copyByName })
    await dropFiles(app, ['/in/a.txt', '/in/b.md'])
    const from = app.fake.calls.length
    document.querySelector('[data-testid="attachment-remove"]').click()
    await settle()
    expect(chips()).toEqual(['b.md'])
    // Only the marks are checked again; no file is touched, no picker opens.
    expect(new Set(commandsSince(app, from))).toEqual(new Set(['file_exists']))

    await dropFiles(app, ['/in/a.txt'])
    expect(chips()).toEqual(['b.md', 'a.txt'])
  })
})

describe('hand-offs', () => {
  it('a dismissed one stays hidden for the page life, also after the folder is chosen again', async () => {
    const app = await mountApp({
      settings: settingsWith({ lastWorkingDir: '/repo' }),
      before: (fake) =>
        fake.handle('list_handoffs', ({ workingDir }) =>
          workingDir === '/repo'
            ? ['tirvex-handoff-1.md', 'tirvex-handoff-2.md', 'tirvex-handoff-3.md']
            : ['tirvex-handoff-9.md'],
        ),
    })
    expect(banners()).toEqual(['tirvex-handoff-1.md', 'tirvex-handoff-2.md', 'tirvex-handoff-3.md'])
    document.querySelectorAll('[data-testid="handoff-dismiss"]')[1].click()
    await settle()
    expect(banners()).toEqual(['tirvex-handoff-1.md', 'tirvex-handoff-3.md'])

    await pickFolder(app, () => '/other')
    expect(banners()).toEqual(['tirvex-handoff-9.md'])
    byTestId('folder-clear').click()
    await settle()
    await pickFolder(app, () => '/repo')
    expect(banners()).toEqual(['tirvex-handoff-1.md', 'tirvex-handoff-3.md'])
    expect(callsOf(app, 'list_handoffs').map((c) => c.args.workingDir)).toEqual(['/repo', '/other', '/repo'])
  })
})

describe('the pickers', () => {
  it.each([
    ['a folder', () => '/picked', '/picked', ['/picked']],
    ['a cancel', () => null, '/kept', []],
    [
      'a failing picker',
      () => {
        throw 'no display'
      },
      '/kept',
      [],
    ],
  ])('the folder group with %s', async (_, answer, folder, saves) => {
    const app = await mountApp({ settings: settingsWith({ lastWorkingDir: '/kept' }) })
    await pickFolder(app, answer)
    expect(callsOf(app, 'pick_directory')).toHaveLength(1)
    expect(folderShown()).toBe(folder)
    expect(savedFolders(app)).toEqual(saves)
    expect(byTestId('error-toast')).toBeNull()
  })

  it.each([
    ['cancelled', null, { folder: null, chips: [], saves: [], copies: [] }],
    [
      'answered',
      '/repo',
      { folder: '/repo', chips: ['a.txt'], saves: ['/repo'], copies: [{ src: '/in/a.txt', workingDir: '/repo' }] },
    ],
  ])('attaching without a folder says so, then asks for one: %s', async (_, dir, expected) => {
    const folderAnswer = deferred()
    const app = await mountApp({
      before: (fake) => {
        copyByName(fake)
        fake.handle('pick_directory', () => folderAnswer.promise)
        fake.handle('pick_file', () => '/in/a.txt')
      },
    })
    byTestId('files-group').click()
    await settle()
    // The message is up while the folder picker is open, and no file is asked for yet.
    expect(textOf('error-toast-text')).toBe('No working directory set — select one to attach files')
    expect([callsOf(app, 'pick_directory').length, callsOf(app, 'pick_file').length]).toEqual([1, 0])

    folderAnswer.resolve(dir)
    await settle()
    expect({
      folder: folderShown(),
      chips: chips(),
      saves: savedFolders(app),
      copies: callsOf(app, 'copy_to_orvaltdocs').map((c) => c.args),
    }).toEqual(expected)
    expect(callsOf(app, 'pick_file')).toHaveLength(dir ? 1 : 0)
  })

  it('open no picker while a run goes', async () => {
    const app = await mountApp({ settings: settingsWith({ lastWorkingDir: '/repo' }) })
    app.session.running = true
    await settle()
    byTestId('folder-group').click()
    byTestId('files-group').click()
    await settle()
    expect([callsOf(app, 'pick_directory'), callsOf(app, 'pick_file')]).toEqual([[], []])
    expect(byTestId('folder-clear').disabled).toBe(true)
  })
})
