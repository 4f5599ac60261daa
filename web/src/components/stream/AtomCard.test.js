import { beforeEach, describe, expect, it } from 'vitest'
import { createPinia, setActivePinia } from 'pinia'
import { HOSTILE_LINE, HOSTILE_TEXTS, hostileAtoms } from '../../../fixtures/runs/index.js'
import { createFakeHost } from '../../host/fake.js'
import { useSettingsStore } from '../../stores/settings.js'
import { atom, has, mountCard, text } from '../../testing/atomTestHelpers.js'

beforeEach(() => {
  setActivePinia(createPinia())
  createFakeHost().install()
})

const hunk = { oldStart: 1, oldLines: 2, newStart: 1, newLines: 3, lines: [' a', '-b', '+c', '+d'] }
const diffAtom = (fields = {}) =>
  atom('Diff', JSON.stringify([hunk], null, 2), { filePath: 'src/x.js', fileType: 'Code', ...fields })

describe('FileTouch', () => {
  it.each([
    ['Create', 'Code', '+', 'code', 'create', 'var(--color-atom-code)'],
    ['Modify', 'Config', '~', 'config', 'modify', 'var(--color-atom-config)'],
    ['Delete', 'Markup', '\u2212', 'markup', 'delete', 'var(--color-atom-markup)'],
    // No colour of its own: the sheet draws the card in the neutral one.
    [null, null, '?', '', '', null],
  ])(
    'action %s, type %s: glyph %j, tags %j and %j, colour %s',
    (action, fileType, glyph, typeTag, actionTag, color) => {
      const { wrapper } = mountCard(
        atom('FileTouch', 'src/a.js', { filePath: 'src/a.js', action, fileType, collapsed: false }),
      )
      expect(text(wrapper, 'ft-glyph')).toBe(glyph)
      expect(text(wrapper, 'ft-path')).toBe('src/a.js')
      expect(text(wrapper, 'ft-type')).toBe(typeTag)
      expect(text(wrapper, 'ft-action')).toBe(actionTag)
      const style = wrapper.get('[data-testid="atom-card"]').attributes('style') ?? ''
      if (color) expect(style).toContain(`--ft-color: ${color}`)
      else expect(style).not.toContain('--ft-color')
    },
  )

  it('has no row to click and no body', async () => {
    const { wrapper, current } = mountCard(
      atom('FileTouch', 'a', { filePath: 'a', action: 'Create', fileType: 'Code', collapsed: false }),
    )
    await wrapper.get('.atom-row').trigger('click')
    expect(current().collapsed).toBe(false)
    expect(has(wrapper, 'atom-body')).toBe(false)
  })
})

describe('Diff', () => {
  it.each([
    [true, false, false, '\u25B6'],
    [false, false, true, '\u25BC'],
    [true, true, true, '\u25BC'],
    [false, true, true, '\u25BC'],
  ])('collapsed %s with diffAlwaysOpen %s: open %s, chevron %s', (collapsed, alwaysOpen, open, chevron) => {
    useSettingsStore().settings.diffAlwaysOpen = alwaysOpen
    const { wrapper } = mountCard(diffAtom({ collapsed }))
    expect(has(wrapper, 'diff-viewer')).toBe(open)
    expect(text(wrapper, 'atom-chevron')).toBe(chevron)
  })

  it('opens on a click and shows the patch', async () => {
    const { wrapper, current } = mountCard(diffAtom())
    await wrapper.get('[data-testid="atom-row"]').trigger('click')
    expect(current().collapsed).toBe(false)
    const lines = wrapper.findAll('.diff-line').map((line) => [line.classes()[1], line.text()])
    expect(lines).toEqual([
      ['diff-hunk-header', '@@ -1,2 +1,3 @@'],
      ['diff-context', 'a'],
      ['diff-removed', '-b'],
      ['diff-added', '+c'],
      ['diff-added', '+d'],
    ])
  })

  it('under diffAlwaysOpen a click still flips the flag, and the card stays open', async () => {
    useSettingsStore().settings.diffAlwaysOpen = true
    const { wrapper, current } = mountCard(diffAtom({ collapsed: false }))
    await wrapper.get('[data-testid="atom-row"]').trigger('click')
    expect(current().collapsed).toBe(true)
    expect(has(wrapper, 'diff-viewer')).toBe(true)
    expect(text(wrapper, 'atom-chevron')).toBe('\u25BC')
  })
})

describe('ToolUse', () => {
  const bash = () => atom('ToolUse', 'Bash\n{\n  "command": "ls -la",\n  "description": "  "\n}')

  it('shows the name and the summary, and the body once opened', async () => {
    const { wrapper, current } = mountCard(bash())
    expect(text(wrapper, 'tool-name')).toBe('Bash')
    expect(text(wrapper, 'tool-summary')).toBe('command: ls -la')
    expect(has(wrapper, 'tool-use-body')).toBe(false)
    await wrapper.get('[data-testid="atom-row"]').trigger('click')
    expect(current().collapsed).toBe(false)
    expect(text(wrapper, 'tool-use-body')).toBe('command:\nls -la\n\ndescription:')
  })

  it.each([
    ['Agent', true],
    ['Agents', false],
  ])('the tool named %s takes the Agent colours: %s', (name, agent) => {
    const { wrapper } = mountCard(atom('ToolUse', `${name}\n{}`))
    expect(wrapper.get('[data-testid="tool-name"]').classes('is-agent')).toBe(agent)
  })

  it.each([
    ['the name alone', 'TodoRead'],
    ['a null input', 'Read\nnull'],
    ['a numeric input', 'Read\n12'],
  ])('%s: no summary, the whole content in the body', (_, content) => {
    const { wrapper } = mountCard(atom('ToolUse', content, { collapsed: false }))
    expect(has(wrapper, 'tool-summary')).toBe(false)
    expect(wrapper.get('[data-testid="tool-use-body"]').element.textContent).toBe(content)
  })
})

describe('Error', () => {
  it.each(['error', ''])('%j shows the badge alone and ignores clicks', async (content) => {
    const { wrapper, current } = mountCard(atom('Error', content, { collapsed: false }))
    expect(wrapper.get('[data-testid="atom-row"]').text()).toBe('error')
    expect(has(wrapper, 'atom-chevron')).toBe(false)
    await wrapper.get('[data-testid="atom-row"]').trigger('click')
    expect(current().collapsed).toBe(false)
    expect(has(wrapper, 'atom-body')).toBe(false)
  })

  it('shows its first line in the row and the whole text below, open from the start; a click closes it', async () => {
    const { wrapper, current } = mountCard(atom('Error', 'Build failed\n  at step 2', { collapsed: false }))
    expect(text(wrapper, 'error-summary')).toBe('Build failed')
    expect(wrapper.get('[data-testid="atom-body"]').element.textContent).toBe('Build failed\n  at step 2')
    expect(wrapper.get('.atom-card').classes('is-error')).toBe(true)
    await wrapper.get('[data-testid="atom-row"]').trigger('click')
    expect(current().collapsed).toBe(true)
    expect(has(wrapper, 'atom-body')).toBe(false)
  })
})

describe('OrvaltEvent and UserReply', () => {
  it('an event shows its first line as the label and the rest as the block', () => {
    const { wrapper } = mountCard(atom('OrvaltEvent', 'STEP 2\nfirst line\nsecond line', { collapsed: false }))
    expect(text(wrapper, 'event-label')).toBe('STEP 2')
    expect(wrapper.get('[data-testid="atom-body"]').element.textContent).toBe('first line\nsecond line')
    expect(wrapper.get('.atom-card').classes('is-orvalt-event')).toBe(true)
  })

  it.each([
    ['✓ Plan approved', '✓', 'Plan approved'],
    ['✓', '✓', ''],
    ['hello', '→', 'hello'],
  ])('a reply %j shows badge %j and body %j', (content, badge, body) => {
    const { wrapper } = mountCard(atom('UserReply', content, { collapsed: false }))
    expect(text(wrapper, 'reply-badge')).toBe(badge)
    expect(wrapper.get('[data-testid="atom-body"]').element.textContent).toBe(body)
    expect(wrapper.get('.atom-card').classes('is-user-reply')).toBe(true)
  })
})

describe('AgentNote', () => {
  const note = () => atom('AgentNote', '  First thought  \nsecond line')

  it('outside focus mode is open by its own flag; a click closes it without touching the atom', async () => {
    const { wrapper, current } = mountCard(note())
    expect(wrapper.get('[data-testid="atom-body"]').element.textContent).toBe('  First thought  \nsecond line')
    expect(has(wrapper, 'note-preview')).toBe(false)
    await wrapper.get('[data-testid="atom-row"]').trigger('click')
    expect(has(wrapper, 'atom-body')).toBe(false)
    expect(current().collapsed).toBe(true)
  })

  it('in focus mode is closed by the atom flag, with a one-line preview; a click flips the atom', async () => {
    const { wrapper, current } = mountCard(note(), { focusMode: true })
    expect(text(wrapper, 'note-preview')).toBe('First thought')
    expect(has(wrapper, 'atom-body')).toBe(false)
    await wrapper.get('[data-testid="atom-row"]').trigger('click')
    expect(current().collapsed).toBe(false)
    expect(has(wrapper, 'atom-body')).toBe(true)
  })

  it('keeps its own flag across a switch of focus mode', async () => {
    const { wrapper } = mountCard(note())
    await wrapper.get('[data-testid="atom-row"]').trigger('click')
    await wrapper.setProps({ focusMode: true })
    await wrapper.get('[data-testid="atom-row"]').trigger('click')
    expect(has(wrapper, 'atom-body')).toBe(true)
    await wrapper.setProps({ focusMode: false })
    expect(has(wrapper, 'atom-body')).toBe(false)
  })
})

describe('plain text', () => {
  const hostile = hostileAtoms()
  it.each(hostile.map((a) => [a.atomType, a.content.slice(0, 30), a]))(
    'a %s (%s…) opened in both modes renders the hostile texts literally',
    async (_, __, hostileAtom) => {
      useSettingsStore().settings.diffAlwaysOpen = true
      for (const focusMode of [false, true]) {
        const { wrapper } = mountCard({ ...hostileAtom, collapsed: false }, { focusMode })
        const card = wrapper.get('[data-testid="atom-card"]').element
        expect(card.querySelector('img, script, b')).toBeNull()
        // Every text the atom carries, raw or inside its JSON, reads back whole.
        const carried = HOSTILE_TEXTS.filter(
          (t) => hostileAtom.content.includes(t) || hostileAtom.content.includes(JSON.stringify(t).slice(1, -1)),
        )
        expect(carried.length).toBeGreaterThan(0)
        for (const t of carried) expect(card.textContent).toContain(t)
        wrapper.unmount()
      }
    },
  )

  it('reads a tool input and a diff line back unchanged', () => {
    useSettingsStore().settings.diffAlwaysOpen = true
    const tool = mountCard(atom('ToolUse', `Bash\n${JSON.stringify({ command: HOSTILE_LINE })}`, { collapsed: false }))
    expect(tool.wrapper.get('[data-testid="tool-use-body"]').element.textContent).toBe(`command:\n${HOSTILE_LINE}`)
    expect(text(tool.wrapper, 'tool-summary')).toBe(`command: ${HOSTILE_LINE}`)
    const diff = mountCard(diffAtom({ content: JSON.stringify([{ ...hunk, lines: [`+${HOSTILE_LINE}`] }]) }))
    expect(diff.wrapper.findAll('.diff-added').map((line) => line.element.textContent)).toEqual([`+${HOSTILE_LINE}`])
  })
})
