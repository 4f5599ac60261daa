import { defineConfig } from 'vite'
import vue from '@vitejs/plugin-vue'
import { fileURLToPath } from 'node:url'
import { productNameHtml } from '../productNameHtml.js'

// The gallery is a test-only page with a config of its own: the product's
// build (../vite.config.js) never sees it, so the embedded page stays the same
// three files whatever the gallery holds.
const galleryRoot = fileURLToPath(new URL('.', import.meta.url))
const webRoot = fileURLToPath(new URL('..', import.meta.url))

export default defineConfig({
  root: galleryRoot,
  plugins: [vue(), productNameHtml()],
  // Its own dependency cache, so a dev server of the product's page and one
  // of the gallery never rewrite each other's pre-bundled modules.
  cacheDir: fileURLToPath(new URL('../node_modules/.vite-gallery', import.meta.url)),
  // Every section is scanned up front, so no page load meets a dependency
  // bundled late (Vite reloads the page when that happens).
  optimizeDeps: {
    entries: ['index.html', 'sections/**/*.vue'],
    include: ['vue', 'pinia'],
  },
  server: {
    host: '127.0.0.1',
    strictPort: true,
    // Sections import components, stores and fixtures from the rest of web/.
    fs: { allow: [webRoot] },
    hmr: false,
  },
  logLevel: 'warn',
})
