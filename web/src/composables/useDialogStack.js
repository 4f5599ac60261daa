import {
  computed,
  getCurrentInstance,
  getCurrentScope,
  onMounted,
  onScopeDispose,
  shallowRef,
  toValue,
  watch,
} from 'vue'

// The page's open dialogs, oldest first. Every dialog and confirmation joins
// it while it is shown, so that the newest one lies above the others, alone
// hears Esc, and holds the keyboard focus; when it goes, the focus returns to
// where it was before it opened.

export const DIALOG_BASE_LAYER = 1000

const FIELDS = 'input:not([type=checkbox]):not([type=radio]):not([type=hidden]), textarea, select'
const TABBABLE = 'a[href], button, input:not([type=hidden]), select, textarea, [tabindex]'

// Replaced whole on every change; the entries themselves stay plain objects.
const entries = shallowRef([])
let listening = false

function top() {
  return entries.value.at(-1) ?? null
}

function usable(element) {
  return !element.disabled && element.tabIndex >= 0 && !element.closest('[hidden], [inert]')
}

// A group of radio buttons is one stop of the Tab order: the checked one, or
// the first when none is.
function tabbables(box) {
  const groups = new Map()
  const stops = []
  for (const element of box.querySelectorAll(TABBABLE)) {
    if (!usable(element)) continue
    if (element.type === 'radio' && element.name) {
      const key = element.name
      const seen = groups.get(key)
      if (seen === undefined) {
        groups.set(key, stops.length)
        stops.push(element)
      } else if (element.checked) {
        stops[seen] = element
      }
      continue
    }
    stops.push(element)
  }
  return stops
}

// The first field of the dialog, else the dialog itself.
function focusInside(entry) {
  const box = entry.box()
  if (!box) return
  const field = [...box.querySelectorAll(FIELDS)].find(usable)
  ;(field ?? box).focus({ preventScroll: true })
}

function cycle(event, box) {
  const stops = tabbables(box)
  const active = document.activeElement
  if (stops.length === 0) {
    event.preventDefault()
    box.focus({ preventScroll: true })
    return
  }
  const first = stops[0]
  const last = stops.at(-1)
  const inside = box.contains(active)
  if (event.shiftKey ? !inside || active === first || active === box : !inside || active === last) {
    event.preventDefault()
    ;(event.shiftKey ? last : first).focus({ preventScroll: true })
  }
}

function onKeydown(event) {
  const entry = top()
  if (!entry) return
  if (event.key === 'Escape') {
    // Only the newest dialog is asked; one that declines (it may want Esc
    // only from some of its fields) leaves the key to nobody else either.
    if (entry.onEscape?.(event) === false) return
    event.preventDefault()
    event.stopImmediatePropagation()
  } else if (event.key === 'Tab' && !event.ctrlKey && !event.altKey && !event.metaKey) {
    const box = entry.box()
    if (box) cycle(event, box)
  }
}

// The focus may still leave by the pointer or by a script; it is brought
// back into the newest dialog.
function onFocusin(event) {
  const entry = top()
  const box = entry?.box()
  if (!box || box.contains(event.target)) return
  focusInside(entry)
}

function listen(on) {
  if (on === listening) return
  listening = on
  const method = on ? 'addEventListener' : 'removeEventListener'
  window[method]('keydown', onKeydown, true)
  document[method]('focusin', onFocusin, true)
}

// Called once the dialog is drawn, so that its fields can take the focus.
function push(entry) {
  entry.returnTo = document.activeElement
  entries.value = [...entries.value, entry]
  listen(true)
}

function remove(entry) {
  const index = entries.value.indexOf(entry)
  if (index < 0) return
  const wasTop = index === entries.value.length - 1
  entries.value = entries.value.filter((other) => other !== entry)
  if (entries.value.length === 0) listen(false)
  if (!wasTop) return
  // Back where the focus was, when that is still on the page and not under
  // another dialog; else into the dialog now on top.
  const target = entry.returnTo
  const next = top()
  const box = next?.box()
  if (target?.isConnected && target !== document.body && (!box || box.contains(target))) {
    target.focus({ preventScroll: true })
  } else if (next) {
    focusInside(next)
  }
}

// Joins the calling dialog to the stack while `open` holds (a flag, a ref or
// a getter; by default for as long as the component exists). `box` is the
// dialog element (role "dialog"): it takes the focus when it has no field,
// and the Tab key cycles inside it. `onEscape` is called when Esc is pressed
// with this dialog on top; returning false declines the key. The answer's
// `layer` is the stacking order for the dialog's backdrop.
export function useDialog(box, { open = true, onEscape = null } = {}) {
  const entry = { box: () => toValue(box) ?? null, onEscape: (event) => onEscape?.(event), returnTo: null }
  const layer = computed(() => DIALOG_BASE_LAYER + Math.max(entries.value.indexOf(entry), 0))
  const shown = () => Boolean(toValue(open))

  function follow(now) {
    if (!now) {
      remove(entry)
    } else if (!entries.value.includes(entry)) {
      push(entry)
      focusInside(entry)
    }
  }
  // After the page is drawn, so that the dialog's elements exist; a dialog
  // open from the start joins once it is mounted.
  watch(shown, follow, { flush: 'post' })
  if (getCurrentInstance()) onMounted(() => follow(shown()))
  else follow(shown())
  if (getCurrentScope()) onScopeDispose(() => remove(entry))
  return { layer }
}
