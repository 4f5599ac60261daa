// The page's keyboard shortcuts, in one place: the page shell binds Ctrl+K
// and Ctrl+S from here, the composer binds Ctrl+Enter (Esc reaches it, as
// every dialog, through the dialog stack in composables/), and the guide
// and the composer's footer print the same entries, so a key that changes
// cannot leave a stale key cap behind.
//
// `modifier` says which modifier the key needs: "ctrl" (the Ctrl flag only),
// "ctrlOrMeta" (Ctrl, or the Meta key), or null (none is looked at).

export const KEY_BINDINGS = Object.freeze({
  openComposer: Object.freeze({
    cap: 'Ctrl+K',
    description: 'Open composer',
    footer: 'open ·',
    key: 'k',
    modifier: 'ctrl',
  }),
  send: Object.freeze({
    cap: 'Ctrl+Enter',
    description: 'Send / Run',
    footer: 'send ·',
    key: 'Enter',
    modifier: 'ctrlOrMeta',
  }),
  closeComposer: Object.freeze({
    cap: 'Esc',
    description: 'Close composer',
    footer: 'close',
    key: 'Escape',
    modifier: null,
  }),
  openSettings: Object.freeze({
    cap: 'Ctrl+S',
    description: 'Open settings',
    footer: 'settings',
    key: 's',
    modifier: 'ctrl',
  }),
})

// The guide's order.
export const SHORTCUTS = Object.freeze([
  KEY_BINDINGS.openComposer,
  KEY_BINDINGS.send,
  KEY_BINDINGS.closeComposer,
  KEY_BINDINGS.openSettings,
])

// Whether a keydown event is the binding's key. The key value is compared as
// it stands: Ctrl+Shift+K gives "K" and is not Ctrl+K.
export function matchesBinding(binding, event) {
  if (event.key !== binding.key) return false
  if (binding.modifier === 'ctrl') return event.ctrlKey === true
  if (binding.modifier === 'ctrlOrMeta') return event.ctrlKey === true || event.metaKey === true
  return true
}
