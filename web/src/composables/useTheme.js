import { ref } from 'vue'

const THEME_KEY = 'orvalt:theme'

// The page's theme. `isDark` is read once from local storage when the
// composable is made; applying a theme sets the document attribute and
// stores it, without touching `isDark`.
export function useTheme() {
  const isDark = ref(localStorage.getItem(THEME_KEY) !== 'light')

  function applyTheme(dark) {
    const name = dark ? 'dark' : 'light'
    document.documentElement.setAttribute('data-theme', name)
    localStorage.setItem(THEME_KEY, name)
  }

  function toggleTheme() {
    isDark.value = !isDark.value
    applyTheme(isDark.value)
  }

  return { isDark, applyTheme, toggleTheme }
}
