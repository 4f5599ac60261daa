import { describe, expect, it } from 'vitest'
import { KEY_BINDINGS, SHORTCUTS, matchesBinding } from './keyBindings.js'

describe('key bindings', () => {
  it('prints the key caps, the guide texts and the footer words the window shows', () => {
    expect(SHORTCUTS.map((b) => [b.cap, b.description, b.footer])).toEqual([
      ['Ctrl+K', 'Open composer', 'open ·'],
      ['Ctrl+Enter', 'Send / Run', 'send ·'],
      ['Esc', 'Close composer', 'close'],
      ['Ctrl+S', 'Open settings', 'settings'],
    ])
  })

  it.each([
    ['openComposer', 'k', { ctrlKey: true }, true],
    ['openComposer', 'k', {}, false],
    ['openComposer', 'k', { metaKey: true }, false],
    ['openComposer', 'K', { ctrlKey: true, shiftKey: true }, false],
    ['openSettings', 's', { ctrlKey: true }, true],
    ['openSettings', 's', { metaKey: true }, false],
    ['send', 'Enter', { ctrlKey: true }, true],
    ['send', 'Enter', { metaKey: true }, true],
    ['send', 'Enter', {}, false],
    ['send', 'Enter', { shiftKey: true }, false],
    ['closeComposer', 'Escape', {}, true],
    ['closeComposer', 'Esc', {}, false],
  ])('%s: key %s with %o matches: %s', (name, value, flags, expected) => {
    expect(matchesBinding(KEY_BINDINGS[name], new KeyboardEvent('keydown', { key: value, ...flags }))).toBe(expected)
  })
})
