// What the benchmark runs inside the window's page. The page's Pinia stores
// are reached through the Vue application that main.js mounts on #app, so the
// page itself carries nothing for the benchmark.
//
// All times are performance.now() of the page. "Painted" is the moment after
// the frame that shows a change: a requestAnimationFrame callback runs before
// that frame's layout and paint, and a message posted from it is delivered
// once they are done.

export const PAGE_TOOLS = String.raw`
if (!window.__bench) {
  const pinia = document.getElementById('app').__vue_app__.config.globalProperties.$pinia
  const store = (id) => pinia._s.get(id)
  const afterPaint = (callback) =>
    requestAnimationFrame((frame) => {
      const channel = new MessageChannel()
      channel.port1.onmessage = () => callback(performance.now(), frame)
      channel.port2.postMessage(0)
    })
  // An event's own time stamp when the engine gives one on the page's clock,
  // else the moment the listener ran.
  const eventTime = (event) => {
    const now = performance.now()
    const stamp = event.timeStamp
    return typeof stamp === 'number' && stamp > 0 && stamp <= now && now - stamp < 1000 ? stamp : now
  }
  const MARKER = /(^|\n)[#*\s]*(ANALYSIS|QUESTIONS|PLAN|REPORT|STEP_COMPLETE|AWAITING_ANSWERS|AWAITING_APPROVAL|AWAITING_CONFIRMATION)[*:\s]/
  const focusMode = () => localStorage.getItem('orvalt:focusMode') !== 'false'
  const shown = (atom, focus) => {
    if (atom.atomType === 'AgentNote' && MARKER.test(atom.content)) return false
    return !(focus && ['FileTouch', 'Diff', 'ToolUse'].includes(atom.atomType))
  }
  // The newest atom that the stream shows is in the document, and the view
  // is at the bottom.
  const newestOnScreen = () => {
    const atoms = store('session').atoms
    const focus = focusMode()
    let newest = null
    for (let i = atoms.length - 1; i >= 0 && i >= atoms.length - 500; i--) {
      if (shown(atoms[i], focus)) {
        newest = atoms[i]
        break
      }
    }
    const scroll = document.querySelector('[data-testid=stream-scroll]')
    if (!newest || !scroll) return false
    const card = scroll.querySelector('[data-atom-id="' + newest.id + '"]')
    if (!card) return false
    const atBottom = scroll.scrollHeight - scroll.scrollTop - scroll.clientHeight <= 2
    const box = card.getBoundingClientRect()
    const view = scroll.getBoundingClientRect()
    return atBottom && box.bottom <= view.bottom + 1 && box.bottom > view.top
  }

  const bench = (window.__bench = { store, afterPaint, newestOnScreen })

  // Arms the measurement of one opening of a saved session: the click on its
  // row, the store's loadSession, the answer of load_session (the bridge
  // parses each answer with JSON.parse), the store holding the atoms, and
  // the frame that shows the newest of them at the bottom.
  bench.armOpen = (sessionId, expected) => {
    const session = store('session')
    const r = (bench.open = { sessionId, expected, done: false })
    const cleanups = []
    const finish = () => cleanups.forEach((cleanup) => cleanup())
    const onClick = (event) => {
      if (r.click === undefined) r.click = eventTime(event)
    }
    window.addEventListener('click', onClick, true)
    cleanups.push(() => window.removeEventListener('click', onClick, true))
    cleanups.push(
      session.$onAction(({ name, args }) => {
        if (name === 'loadSession' && args[0] === sessionId && r.actionStart === undefined) r.actionStart = performance.now()
      }),
    )
    const parse = JSON.parse
    cleanups.push(() => (JSON.parse = parse))
    const watchFrames = (frames) => {
      requestAnimationFrame((frame) => {
        if (newestOnScreen()) {
          r.frame = frame
          const channel = new MessageChannel()
          channel.port1.onmessage = () => {
            r.painted = performance.now()
            r.done = true
          }
          channel.port2.postMessage(0)
        } else if (frames < 600) watchFrames(frames + 1)
        else r.failed = 'the newest atom never showed at the bottom'
      })
    }
    JSON.parse = function (text, reviver) {
      const start = performance.now()
      const value = parse.call(this, text, reviver)
      if (r.actionStart !== undefined && r.parseEnd === undefined && Array.isArray(value) && value.length === expected) {
        r.parseStart = start
        r.parseEnd = performance.now()
        r.bytes = text.length
        finish()
        // The store takes the answer a few microtasks later; the first
        // microtask that sees it there runs right after the store's own work
        // and before the render that work scheduled.
        let hops = 0
        const chase = () => {
          if (session.atoms === value) {
            r.storeEnd = performance.now()
            // Queued behind the render that the store's work scheduled.
            queueMicrotask(() => (r.scriptEnd = performance.now()))
            watchFrames(0)
          } else if (++hops < 100000) queueMicrotask(chase)
          else r.failed = 'the store never took the answer'
        }
        queueMicrotask(chase)
      }
      return value
    }
    setTimeout(() => {
      if (!r.done && !r.failed) {
        finish()
        r.failed = 'timed out'
      }
    }, 30000)
  }

  // load_session called directly from the page, for comparison.
  bench.loadDirect = (sessionId) => {
    const start = performance.now()
    return window.__ORVALT_HOST__.invoke('load_session', { sessionId }).then((atoms) => ({ ms: performance.now() - start, count: atoms.length }))
  }

  // Frame start times while a run goes: segment 0 while it runs and nothing
  // has arrived yet (the running indicator alone), 1 while atoms stream,
  // 2 once the agent has asked its question and the composer is open.
  // Recording starts when the run does and the composer has gone.
  bench.startFrames = (baseCount) => {
    const session = store('session')
    const r = (bench.frames = { segments: [[], [], []], atoms: [[], [], []], started: false, ended: false })
    bench.recording = true
    const tick = (frame) => {
      const count = session.atoms.length
      if (!r.started && session.running && !document.querySelector('[data-testid=composer-dialog]')) r.started = true
      if (r.started) {
        const segment = session.orvaltPhase === 'awaiting_answers' ? 2 : count > baseCount ? 1 : 0
        r.segments[segment].push(frame)
        r.atoms[segment].push(count)
      }
      if (r.started && !session.running) r.ended = true
      if (bench.recording && !r.ended) requestAnimationFrame(tick)
    }
    requestAnimationFrame(tick)
  }
  bench.stopFrames = () => {
    bench.recording = false
    return bench.frames
  }

  // Arms one key press in the text field that has the focus: from the key
  // going down to the frame that shows the changed text.
  bench.armKey = () => {
    const r = (bench.key = { done: false })
    const target = document.activeElement
    const onDown = (event) => {
      if (r.down === undefined) r.down = eventTime(event)
    }
    const onInput = () => {
      r.input = performance.now()
      afterPaint((painted) => {
        r.painted = painted
        r.done = true
      })
    }
    window.addEventListener('keydown', onDown, { capture: true, once: true })
    target?.addEventListener('input', onInput, { once: true })
    return target?.dataset?.testid ?? null
  }

  // Flings the stream's view from its newest card to its oldest, "step"
  // pixels a frame, as a wheel flung hard does, and answers the frame start
  // times and whether the oldest card was reached. "scroll" is the element
  // scrolled: the stream's own container, or a static copy of its cards.
  bench.fling = (scroll, step, done) => {
    const frames = []
    let still = 0
    scroll.scrollTop = scroll.scrollHeight
    const tick = (frame) => {
      frames.push(frame)
      // The page may move the view by itself while it corrects the heights
      // of cards above it: the top is reached once it holds for two frames.
      still = scroll.scrollTop <= 0 ? still + 1 : 0
      if (still >= 2 || frames.length > 20000) {
        const first = scroll.querySelector('[data-atom-id]')
        done({ frames, firstId: first?.dataset.atomId ?? null, scrollHeight: scroll.scrollHeight })
        return
      }
      scroll.scrollTop = Math.max(0, scroll.scrollTop - step)
      requestAnimationFrame(tick)
    }
    requestAnimationFrame(() => requestAnimationFrame(tick))
  }

  // The id of the oldest and the newest atom the stream shows.
  bench.visibleEnds = () => {
    const focus = focusMode()
    const list = store('session').atoms.filter((atom) => shown(atom, focus))
    return { oldest: list[0]?.id ?? null, newest: list.at(-1)?.id ?? null, count: list.length }
  }

  // The markup of every card of the open session, in order: the stream's
  // view is moved through the session by steps of a view and a half a view
  // more (the stream keeps cards beyond the view on both sides, so the
  // steps' cards overlap), and each card is copied as it is rendered.
  // Answers the number of visible atoms missed.
  bench.collectCards = (done) => {
    const scroll = document.querySelector('[data-testid=stream-scroll]')
    const seen = new Map()
    const take = () => {
      for (const card of scroll.querySelectorAll(':scope > [data-atom-id]')) {
        if (!seen.has(card.dataset.atomId)) seen.set(card.dataset.atomId, card.outerHTML)
      }
    }
    let top = scroll.scrollHeight
    const step = () => {
      take()
      if (top <= 0) {
        const focus = focusMode()
        const ids = store('session')
          .atoms.filter((atom) => shown(atom, focus))
          .map((atom) => atom.id)
        bench.cards = ids.map((id) => seen.get(id)).filter(Boolean)
        done({ cards: bench.cards.length, missed: ids.length - bench.cards.length })
        return
      }
      top = Math.max(0, top - Math.round(scroll.clientHeight * 1.5))
      scroll.scrollTop = top
      requestAnimationFrame(() => requestAnimationFrame(step))
    }
    step()
  }

  // A copy of the stream's container that no page code knows, in its place,
  // holding the given card markup; the stream itself is hidden meanwhile.
  // Answers a function that puts the stream back.
  bench.staticStream = (cards) => {
    const scroll = document.querySelector('[data-testid=stream-scroll]')
    const copy = scroll.cloneNode(false)
    copy.removeAttribute('data-testid')
    copy.dataset.role = 'static-stream'
    copy.innerHTML = cards.join('')
    scroll.after(copy)
    scroll.style.display = 'none'
    void copy.scrollHeight
    return { copy, restore: () => (copy.remove(), (scroll.style.display = '')) }
  }

  // The engine's floor under a stream: copies of the cards the stream shows
  // now are appended to a static copy of it, "rate" a second for "seconds"
  // in "batches" a second, as the page received them, each batch followed to
  // the bottom, with no page code taking part. Answers the frame start times.
  bench.appendFloor = (rate, batches, seconds, done) => {
    const scroll = document.querySelector('[data-testid=stream-scroll]')
    const cards = [...scroll.querySelectorAll(':scope > [data-atom-id]')]
    const models = cards.slice(-Math.min(cards.length, 200)).map((card) => card.outerHTML)
    const { copy, restore } = bench.staticStream(cards.map((card) => card.outerHTML))
    copy.scrollTop = copy.scrollHeight
    const holder = document.createElement('div')
    let next = 0
    const frames = []
    let timer = null
    const end = performance.now() + seconds * 1000
    const tick = (frame) => {
      frames.push(frame)
      if (frame < end) return requestAnimationFrame(tick)
      clearInterval(timer)
      restore()
      done(frames)
    }
    requestAnimationFrame(() =>
      requestAnimationFrame(() => {
        let owed = 0
        timer = setInterval(() => {
          for (owed += rate / batches; owed >= 1; owed -= 1) {
            holder.innerHTML = models[next++ % models.length]
            copy.append(holder.firstElementChild)
          }
          copy.scrollTop = copy.scrollHeight
        }, 1000 / batches)
        requestAnimationFrame(tick)
      }),
    )
  }

  bench.listenerCount = () => {
    const hook = window.__ORVALT_DEBUG__
    return typeof hook?.listenerCount === 'function' ? hook.listenerCount() : null
  }
}
`
