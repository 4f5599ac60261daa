import { beforeEach, describe, expect, it } from 'vitest'
import { useTheme } from './useTheme.js'

describe('useTheme', () => {
  beforeEach(() => {
    localStorage.clear()
    document.documentElement.removeAttribute('data-theme')
  })

  it.each([
    [null, true],
    ['light', false],
    ['dark', true],
    ['Light', true],
    ['', true],
  ])('stored %j reads as dark=%s', (stored, dark) => {
    if (stored !== null) localStorage.setItem('orvalt:theme', stored)
    expect(useTheme().isDark.value).toBe(dark)
  })

  it('applies without changing isDark, and toggles both', () => {
    const theme = useTheme()
    theme.applyTheme(false)
    expect(document.documentElement.getAttribute('data-theme')).toBe('light')
    expect(localStorage.getItem('orvalt:theme')).toBe('light')
    expect(theme.isDark.value).toBe(true)

    theme.toggleTheme()
    expect(theme.isDark.value).toBe(false)
    expect(document.documentElement.getAttribute('data-theme')).toBe('light')
    theme.toggleTheme()
    expect(document.documentElement.getAttribute('data-theme')).toBe('dark')
    expect(localStorage.getItem('orvalt:theme')).toBe('dark')
  })
})
