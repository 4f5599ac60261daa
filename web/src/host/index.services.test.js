import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import { listen, listenerCount, notifications, onFileDrop } from './index.js'
import { createFakeHost } from './fake.js'

describe('subscriptions through the door', () => {
  let fake
  beforeEach(() => {
    fake = createFakeHost()
    fake.install()
  })
  afterEach(() => delete window.__ORVALT_HOST__)

  it('counts its own live subscriptions, an unsubscribe counting once', async () => {
    const before = listenerCount()
    const first = await listen('session:usage', () => {})
    const second = await listen('session:usage', () => {})
    expect(listenerCount()).toBe(before + 2)
    first()
    first()
    expect(listenerCount()).toBe(before + 1)
    second()
    expect(listenerCount()).toBe(before)
  })

  it('does not count a subscription the host refused', async () => {
    const before = listenerCount()
    window.__ORVALT_HOST__ = { ...fake.bridge, listen: () => Promise.reject('no') }
    await expect(listen('x', () => {})).rejects.toBe('no')
    expect(listenerCount()).toBe(before)
  })

  it('reports drags and hands over only the dropped paths that are texts', async () => {
    const seen = []
    const stop = await onFileDrop({
      enter: () => seen.push('enter'),
      leave: () => seen.push('leave'),
      drop: (paths) => seen.push(paths),
    })
    fake.emit('window:drag-enter', null)
    fake.emit('window:drag-leave', null)
    fake.emit('window:drag-drop', { paths: ['/a b/c.txt', 7, '', '/d.md'] })
    fake.emit('window:drag-drop', { paths: 'not a list' })
    fake.emit('window:drag-drop', null)
    expect(seen).toEqual(['enter', 'leave', ['/a b/c.txt', '/d.md'], [], []])

    const live = listenerCount()
    stop()
    expect(listenerCount()).toBe(live - 3)
    fake.emit('window:drag-enter', null)
    expect(seen).toHaveLength(5)
  })
})

describe('notifications', () => {
  afterEach(() => vi.unstubAllGlobals())

  function stubNotification({ permission, answer, callbackOnly = false }) {
    const shown = []
    class FakeNotification {
      static permission = permission
      static requestPermission(callback) {
        if (callbackOnly) {
          callback(answer)
          return undefined
        }
        return Promise.resolve(answer)
      }
      constructor(title, options) {
        shown.push({ title, body: options?.body })
      }
    }
    vi.stubGlobal('Notification', FakeNotification)
    return shown
  }

  it.each([
    ['granted', true],
    ['default', false],
    ['denied', false],
  ])('reads the permission %s', (permission, granted) => {
    stubNotification({ permission })
    expect(notifications.permissionGranted()).toBe(granted)
  })

  it.each([
    ['a promise', false],
    ['a callback', true],
  ])('takes the answer of a request given through %s', async (_, callbackOnly) => {
    stubNotification({ permission: 'default', answer: 'granted', callbackOnly })
    await expect(notifications.requestPermission()).resolves.toBe('granted')
  })

  it('shows a notification with its title and body', () => {
    const shown = stubNotification({ permission: 'granted' })
    notifications.show('Orvalt Maresque — demo', 'Session finished.')
    expect(shown).toEqual([{ title: 'Orvalt Maresque — demo', body: 'Session finished.' }])
  })

  it('never notifies in a page without the interface', async () => {
    vi.stubGlobal('Notification', undefined)
    expect(notifications.permissionGranted()).toBe(false)
    await expect(notifications.requestPermission()).resolves.toBe('denied')
    expect(notifications.show('t', 'b')).toBeNull()
  })
})
