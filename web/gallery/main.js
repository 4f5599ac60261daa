// The gallery page: one section at a time over the in-memory host, in the
// theme the address asks for. The screenshot test reads the errors collected
// here and waits for body[data-gallery-ready].

import { createApp, nextTick } from 'vue'
import { createPinia } from 'pinia'
import '../src/styles/global.css'
import './gallery.css'
import { heldPromises } from './galleryHost.js'
import GalleryIndex from './GalleryIndex.vue'

// The lists are created by the page's inline script, before any module.
const errors = window.__galleryErrors

const sections = import.meta.glob('./sections/*.vue')
const sectionNames = Object.keys(sections)
  .map((path) => path.slice('./sections/'.length, -'.vue'.length))
  .sort()

const params = new URLSearchParams(location.search)
const sectionName = params.get('section')
if (params.get('theme') === 'light') document.documentElement.setAttribute('data-theme', 'light')
else document.documentElement.setAttribute('data-theme', 'dark')

// A section may show states one at a time (dialogs that cover the page):
// it names them in `export const galleryStates = [...]` from a plain
// <script> block and reads `?state=` itself. The index loads every section
// to list them; one that fails to load is listed without states, and the
// screenshot test then meets its error on its own page.
async function listSections() {
  const listed = await Promise.all(
    sectionNames.map(async (name) => {
      try {
        const module = await sections[`./sections/${name}.vue`]()
        return { name, states: Array.isArray(module.galleryStates) ? [...module.galleryStates] : [] }
      } catch (error) {
        return { name, states: [], loadError: String(error?.message ?? error) }
      }
    }),
  )
  window.__gallerySections = listed
  return listed
}

// WebKit's stacks leave the message out.
function describe(error) {
  if (!(error instanceof Error)) return String(error)
  return `${error.message}\n${error.stack ?? ''}`
}

function nextFrame() {
  return new Promise((resolve) => requestAnimationFrame(() => resolve()))
}

async function start() {
  let root = GalleryIndex
  let props = {}
  if (sectionName === null) {
    props = { sections: await listSections() }
  } else {
    const load = sections[`./sections/${sectionName}.vue`]
    if (!load) throw new Error(`no gallery section named ${sectionName}`)
    root = (await load()).default
  }
  const app = createApp(root, props)
  app.config.errorHandler = (error, _instance, info) => {
    errors.push(`vue (${info}): ${describe(error)}`)
  }
  app.config.warnHandler = (message) => window.__galleryWarnings.push(message)
  app.use(createPinia())
  app.mount('#app')
  await nextTick()
  await heldPromises()
  await nextTick()
  await nextFrame()
  await nextFrame()
  document.body.dataset.galleryReady = '1'
}

start().catch((error) => {
  errors.push(`gallery: ${describe(error)}`)
  document.body.dataset.galleryReady = '1'
})
