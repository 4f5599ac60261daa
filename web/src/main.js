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

createApp(App).use(createPinia()).mount('#app')
