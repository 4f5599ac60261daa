import { readFileSync } from 'node:fs'
import { describe, expect, it } from 'vitest'
import { deferPageLoad } from './deferredPageHtml.js'

const read = (path) => readFileSync(new URL(path, import.meta.url), 'utf8')

// The page as Vite writes it into the head of the build.
const BUILT = `<!DOCTYPE html>
<html>
  <head>
    <title>t</title>
    <script type="module" crossorigin src="/assets/index-abc.js"></script>
    <link rel="stylesheet" crossorigin href="/assets/index-def.css">
  </head>
  <body><div id="orvalt-splash"></div><div id="app"></div></body>
</html>`

// A token's raw value in the style sheet's own blocks (not the light theme's),
// following the tokens it names.
function tokenValue(css, name) {
  const own = css.replace(/\[data-theme='light'\]\s*\{[^}]*\}/g, '')
  const match = own.match(new RegExp(`${name}:\\s*([^;]+);`))
  if (!match) return undefined
  const value = match[1].trim()
  const named = value.match(/^var\((--[\w-]+)\)$/)
  return named ? tokenValue(css, named[1]) : value
}

describe('the splash before the style sheet', () => {
  it('falls back on the values of the tokens it reads', () => {
    const page = read('../../index.html')
    const css = read('../styles/global.css')
    const fallbacks = [...page.matchAll(/var\((--[\w-]+),\s*([^)]+)\)/g)]
    expect(fallbacks.length).toBeGreaterThan(0)
    for (const [, name, fallback] of fallbacks) {
      expect(tokenValue(css, name), name).toBe(fallback.trim())
    }
    // Every token of the splash has its fallback.
    expect(page.match(/var\(--[\w-]+\)/g)).toBeNull()
  })
})

// Runs the page's loader against a head of its own, with the frame and the
// timers in the test's hand: the engine fires a sheet's load or error event
// once, later, which is what the test does.
function runLoader(page) {
  const head = []
  const frames = []
  const timers = []
  const loaderElement = { removed: false, remove: () => (loaderElement.removed = true) }
  const document = {
    createElement: (tag) => ({ tag }),
    head: { append: (element) => head.push(element) },
    currentScript: loaderElement,
  }
  const loader = page.match(/<script>([\s\S]*?)<\/script>/)[1]
  new Function('document', 'requestAnimationFrame', 'setTimeout', loader)(
    document,
    (callback) => frames.push(callback),
    (callback, delay = 0) => timers.push({ callback, delay }),
  )
  const fire = (delay) => timers.filter((timer) => timer.delay === delay).forEach((timer) => timer.callback())
  return { head, frames, fire, loaderElement }
}

describe('the built page loads itself after the first frame', () => {
  it('holds neither the sheet nor the script in its head, and adds the script only once the sheet is there', () => {
    const page = deferPageLoad(BUILT)
    expect(page).not.toMatch(/<link rel="stylesheet"/)
    expect(page).not.toMatch(/<script type="module"/)
    expect(page.indexOf('<script>')).toBeLessThan(page.indexOf('</head>'))

    const { head, frames, fire, loaderElement } = runLoader(page)
    expect(head).toHaveLength(0)
    expect(loaderElement.removed).toBe(true)
    frames.forEach((frame) => frame())
    expect(head).toHaveLength(0)
    fire(0)
    expect(head).toEqual([expect.objectContaining({ tag: 'link', rel: 'stylesheet', href: '/assets/index-def.css' })])

    head[0].onload()
    expect(head).toHaveLength(2)
    expect(head[1]).toEqual(expect.objectContaining({ tag: 'script', type: 'module', src: '/assets/index-abc.js' }))

    // The timer of a window that draws no frames adds nothing more.
    fire(100)
    expect(head).toHaveLength(2)
  })

  it('loads on the timer in a window that draws no frames, and runs the script when the sheet fails', () => {
    const { head, fire } = runLoader(deferPageLoad(BUILT))
    fire(100)
    expect(head.map((element) => element.tag)).toEqual(['link'])
    head[0].onerror()
    expect(head.map((element) => element.tag)).toEqual(['link', 'script'])
  })

  it('refuses a page without exactly one sheet and one script, or without a head', () => {
    const twoScripts = BUILT.replace('</head>', '<script type="module" crossorigin src="/x.js"></script></head>')
    expect(() => deferPageLoad(twoScripts)).toThrow(/2 module script\(s\) and 1 style sheet\(s\)/)
    expect(() => deferPageLoad(BUILT.replace(/<link[^>]+>/, ''))).toThrow(/1 module script\(s\) and 0 style sheet/)
    expect(() => deferPageLoad(BUILT.replace('</head>', ''))).toThrow(/no <\/head>/)
  })
})
