import { createApp } from 'vue'
import { createPinia } from 'pinia'
import App from './App.vue'
import { listenerCount } from './host/index.js'
import './styles/global.css'

// A read-only window onto the page's own bookkeeping, for tools that drive
// the real window (the page benchmark counts live subscriptions with it).
Object.defineProperty(window, '__ORVALT_DEBUG__', {
  value: Object.freeze({ listenerCount }),
  writable: false,
  configurable: false,
})

// The splash, drawn by the page's own markup, gets its first frame before
// the page is built behind it: mounting the root component and its tree
// costs a frame's worth of work and more, which would otherwise all come
// before anything shows. A window that draws no frames (hidden at start)
// mounts on the timer instead.
let mounted = false
function mount() {
  if (mounted) return
  mounted = true
  createApp(App).use(createPinia()).mount('#app')
}
requestAnimationFrame(() => setTimeout(mount))
setTimeout(mount, 100)
