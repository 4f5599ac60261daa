// Every gallery section in both themes, in MiniBrowser (the product's engine)
// over the in-memory host: a whole-page screenshot of each, no error thrown
// while it mounts or changes theme, and no hostile text ever run as markup.
//   GALLERY_SECTIONS=Palette,ComposerAndGuide limits the run to those sections.
//
// Each section (each of its states) is loaded once, in the dark theme, then
// switched to the light one in place, as the page's own theme switch does:
// components never ask which theme is on, so the picture is the one a light
// start gives, at half the page loads.

import { after, describe, it } from 'node:test'
import assert from 'node:assert/strict'
import { mkdirSync, writeFileSync } from 'node:fs'
import { join } from 'node:path'
import { fileURLToPath } from 'node:url'
import { createServer } from 'vite'
import { freshScreenshot, Gallery, WINDOW_HEIGHT } from './harness.mjs'

const ARTIFACTS = join(process.env.ORVALT_E2E_ARTIFACTS ?? '/work/main/build/e2e-artifacts', 'gallery')
const CONFIG = fileURLToPath(new URL('../gallery/vite.config.js', import.meta.url))
// A section taller than this is cut; no section should come near it.
const MAX_PAGE_HEIGHT = 8000
const WANTED = (process.env.GALLERY_SECTIONS ?? '')
  .split(',')
  .map((name) => name.trim())
  .filter(Boolean)

// The server and the browser are started before the tests are declared: the
// list of sections and their states comes from the gallery's own index page.
let server
let gallery
let origin
let height = null
let sections = []
try {
  const port = await Gallery.freePort()
  server = await createServer({ configFile: CONFIG, server: { host: '127.0.0.1', port, strictPort: true } })
  await server.listen()
  origin = `http://127.0.0.1:${port}`
  gallery = await Gallery.start()
  await open('')
  sections = await gallery.driver.executeScript('return window.__gallerySections')
  mkdirSync(ARTIFACTS, { recursive: true })
} catch (error) {
  await gallery?.stop()
  await server?.close()
  throw error
}

async function resize(pageHeight) {
  if (height === pageHeight) return
  await gallery.resize(pageHeight)
  height = pageHeight
}

// Colours that ease from one theme to the other are pictured once they have
// arrived; endless animations (a blinking dot) are not waited for.
function transitionsDone() {
  return gallery.driver.executeAsyncScript(`const done = arguments[0];
    const running = document.getAnimations().filter((a) => typeof CSSTransition !== 'undefined' && a instanceof CSSTransition);
    Promise.allSettled(running.map((a) => a.finished)).then(() => done())`)
}

function twoFrames() {
  return gallery.driver.executeAsyncScript(
    'const done = arguments[0]; requestAnimationFrame(() => requestAnimationFrame(() => done()))',
  )
}

async function open(query) {
  await resize(WINDOW_HEIGHT)
  await gallery.driver.get(`${origin}/${query}`)
  try {
    await gallery.driver.wait(
      () => gallery.driver.executeScript('return document.body.dataset.galleryReady === "1"'),
      20000,
    )
  } catch {
    const errors = await gallery.driver.executeScript('return window.__galleryErrors ?? null')
    throw new Error(`${query} never became ready; errors: ${JSON.stringify(errors)}`)
  }
}

function pageState() {
  return gallery.driver.executeScript(`return {
    errors: window.__galleryErrors,
    warnings: window.__galleryWarnings,
    console: window.__galleryConsole,
    pwned: typeof window.__pwned,
    height: Math.max(document.documentElement.scrollHeight, document.body.scrollHeight),
  }`)
}

// The window grows to the section's whole height for the picture, so one
// screenshot holds all of it. The snapshot is one drawn after the page's
// last change: under load a plain one could still show cards of the theme
// before.
async function screenshot(file) {
  const page = await pageState()
  if (page.height > WINDOW_HEIGHT) {
    await resize(Math.min(page.height, MAX_PAGE_HEIGHT))
    await twoFrames()
  }
  writeFileSync(file, await freshScreenshot(gallery.driver), 'base64')
}

function problems(name, page) {
  const found = page.errors.map((error) => `${name}: ${error}`)
  if (page.pwned !== 'undefined') found.push(`${name}: a hostile text ran as markup`)
  return found
}

describe('the gallery', () => {
  after(async () => {
    await gallery?.stop()
    await server?.close()
  })

  it('holds the sections asked for', () => {
    const missing = WANTED.filter((name) => !sections.some((section) => section.name === name))
    assert.deepEqual(missing, [])
    assert.notEqual(sections.length, 0)
  })

  for (const section of sections.filter((s) => !WANTED.length || WANTED.includes(s.name))) {
    it(`draws ${section.name} in both themes without an error`, async (t) => {
      const failures = []
      for (const state of section.states.length ? section.states : [null]) {
        const base = [section.name, state].filter(Boolean).join('-')
        const started = Date.now()
        try {
          await open(
            `?section=${encodeURIComponent(section.name)}&theme=dark` +
              (state ? `&state=${encodeURIComponent(state)}` : ''),
          )
          await screenshot(join(ARTIFACTS, `${base}-dark.png`))
          await gallery.driver.executeScript("document.documentElement.setAttribute('data-theme', 'light')")
          await twoFrames()
          await transitionsDone()
          await screenshot(join(ARTIFACTS, `${base}-light.png`))
          const page = await pageState()
          for (const warning of page.warnings) t.diagnostic(`${base}: vue warning: ${warning}`)
          for (const line of page.console) t.diagnostic(`${base}: console.error: ${line}`)
          failures.push(...problems(base, page))
        } catch (error) {
          failures.push(`${base}: ${error.message}`)
        }
        t.diagnostic(`${base}: ${Date.now() - started} ms for both themes`)
      }
      assert.deepEqual(failures, [])
    })
  }
})
