import { defineConfig } from 'vite'
import vue from '@vitejs/plugin-vue'
import { deferredPageHtml } from './src/lib/deferredPageHtml.js'
import { productNameHtml } from './productNameHtml.js'

// The page is embedded in the program as exactly three files: the page, one
// module script and one style sheet, all served from the app's own origin.
export default defineConfig({
  plugins: [vue(), productNameHtml(), deferredPageHtml()],
  base: '/',
  build: {
    outDir: 'dist',
    emptyOutDir: true,
    assetsDir: 'assets',
    cssCodeSplit: false,
    modulePreload: false,
    assetsInlineLimit: 100000000,
    rollupOptions: {
      output: {
        inlineDynamicImports: true,
        entryFileNames: 'assets/index-[hash].js',
        assetFileNames: 'assets/index-[hash][extname]',
      },
    },
  },
  test: {
    environment: 'happy-dom',
    include: ['src/**/*.test.js'],
  },
})
