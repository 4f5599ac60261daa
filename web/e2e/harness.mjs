// Drives the real `orvalt` window through WebKitWebDriver. Each app gets its
// own session bus (so launches of different tests never hand over to each
// other), its own temporary HOME and its own driver.

import { Builder } from 'selenium-webdriver'
import { spawn, spawnSync } from 'node:child_process'
import { mkdtempSync, readdirSync, readFileSync, rmSync, mkdirSync, writeFileSync } from 'node:fs'
import { createServer } from 'node:net'
import { tmpdir } from 'node:os'
import { join } from 'node:path'
import { inflateSync } from 'node:zlib'

export const APP_BINARY = process.env.ORVALT_BINARY
export const FAKE_AGENT = process.env.ORVALT_FAKE_AGENT

// For the pause between two looks at something awaited; never a wait of its own.
export const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms))

function freePort() {
  return new Promise((resolve, reject) => {
    const server = createServer()
    server.unref()
    server.on('error', reject)
    server.listen(0, '127.0.0.1', () => {
      const { port } = server.address()
      server.close(() => resolve(port))
    })
  })
}

// A session bus of our own: dbus-daemon forks and prints its address and pid.
function startBus() {
  const result = spawnSync('dbus-daemon', ['--session', '--fork', '--print-address=1', '--print-pid=1'], {
    encoding: 'utf8',
  })
  if (result.status !== 0) throw new Error(`dbus-daemon failed: ${result.stderr}`)
  const [address, pid] = result.stdout.trim().split('\n')
  return { address: address.trim(), pid: Number(pid) }
}

async function waitForDriver(port, child) {
  for (let i = 0; i < 100; i++) {
    if (child.exitCode !== null) throw new Error('WebKitWebDriver ended early')
    try {
      const answer = await fetch(`http://127.0.0.1:${port}/status`)
      if (answer.ok) return
    } catch {
      // not listening yet
    }
    await sleep(100)
  }
  throw new Error('WebKitWebDriver did not start')
}

// ----------------------------------------------------------------- processes
//
// A test ends only the processes it started: the driver it spawned in a
// process group of its own, and whatever descends from it (the program, its
// web processes, the agents the program started in groups of their own).
// Each is known by its pid and its start time, so that a pid the system has
// meanwhile given to another program is never signalled.

// { pid, ppid, pgrp, start, state } from /proc/<pid>/stat; null once gone.
function processStat(pid) {
  try {
    const text = readFileSync(`/proc/${pid}/stat`, 'utf8')
    // The command name is in parentheses and may hold anything, ")" too.
    const fields = text.slice(text.lastIndexOf(')') + 2).split(' ')
    return { pid, state: fields[0], ppid: Number(fields[1]), pgrp: Number(fields[2]), start: fields[19] }
  } catch {
    return null
  }
}

// Zombies count as ended: they run nothing and wait only for their parent.
function running(known) {
  const now = processStat(known.pid)
  return now !== null && now.start === known.start && now.state !== 'Z' && now.state !== 'X'
}

// The root and every live process below it.
export function processTree(rootPid) {
  const byParent = new Map()
  for (const name of readdirSync('/proc')) {
    if (!/^\d+$/.test(name)) continue
    const stat = processStat(Number(name))
    if (!stat) continue
    if (!byParent.has(stat.ppid)) byParent.set(stat.ppid, [])
    byParent.get(stat.ppid).push(stat)
  }
  const root = processStat(rootPid)
  if (!root) return []
  const found = [root]
  for (let i = 0; i < found.length; i++) found.push(...(byParent.get(found[i].pid) ?? []))
  return found.filter(running)
}

function signal(target, name) {
  try {
    process.kill(target, name)
  } catch {
    // already gone
  }
}

// Ends `known` (from processTree, plus what has descended from them since)
// with SIGKILL, each process by its pid and each group that one of them
// leads by that group, and waits until none runs. Throws when one still
// runs after `timeoutMs`.
export async function endProcesses(known, timeoutMs = 10000) {
  const all = new Map(known.map((p) => [p.pid, p]))
  for (const p of known) {
    if (!running(p)) continue
    for (const below of processTree(p.pid)) if (!all.has(below.pid)) all.set(below.pid, below)
  }
  const left = () => [...all.values()].filter(running)
  for (const p of left()) {
    // A group is signalled only while its leader is still the process we
    // know, so that a reused group id is left alone.
    if (p.pgrp === p.pid) signal(-p.pid, 'SIGKILL')
    signal(p.pid, 'SIGKILL')
  }
  const deadline = Date.now() + timeoutMs
  while (left().length && Date.now() < deadline) await sleep(20)
  const stuck = left()
  if (stuck.length) throw new Error(`processes still running after SIGKILL: ${stuck.map((p) => p.pid).join(', ')}`)
}

// The bus daemon forked away from us: it is known by the pid it printed.
// What it started for the app (services activated on the bus) ends with it.
async function endBus(bus) {
  const known = processTree(bus.pid)
  if (!known.length) return
  signal(bus.pid, 'SIGTERM')
  const deadline = Date.now() + 5000
  while (running(known[0]) && Date.now() < deadline) await sleep(20)
  await endProcesses(known.filter(running))
}

export function makeHome() {
  const home = mkdtempSync(join(tmpdir(), 'orvalt-e2e-'))
  mkdirSync(join(home, '.orvalt'), { recursive: true })
  return home
}

export class App {
  static async start({ home = makeHome(), bus = null, env = {} } = {}) {
    const app = new App()
    app.home = home
    app.ownsHome = arguments[0]?.home === undefined
    app.bus = bus ?? startBus()
    app.ownsBus = bus === null
    app.env = {
      ...process.env,
      HOME: home,
      XDG_DATA_HOME: join(home, '.local/share'),
      XDG_CACHE_HOME: join(home, '.cache'),
      XDG_CONFIG_HOME: join(home, '.config'),
      DBUS_SESSION_BUS_ADDRESS: app.bus.address,
      ORVALT_AUTOMATION: '1',
      GTK_USE_PORTAL: '0',
      NO_AT_BRIDGE: '1',
      ...env,
    }
    delete app.env.USERPROFILE
    try {
      const port = await freePort()
      const output = process.env.ORVALT_E2E_VERBOSE ? 'inherit' : 'ignore'
      app.driverProcess = spawn('WebKitWebDriver', [`--port=${port}`], { env: app.env, stdio: output, detached: true })
      await waitForDriver(port, app.driverProcess)
      app.driver = await new Builder()
        .usingServer(`http://127.0.0.1:${port}`)
        .withCapabilities({
          browserName: 'Orvalt Maresque',
          'webkitgtk:browserOptions': { binary: APP_BINARY, args: [] },
        })
        .build()
      await app.driver.manage().setTimeouts({ script: 30000 })
      await app.waitForPage()
    } catch (error) {
      // A start that fails half-way leaves no caller to stop what it began.
      await app.stop().catch(() => {})
      throw error
    }
    return app
  }

  async waitForPage() {
    for (let i = 0; i < 100; i++) {
      const ready = await this.driver.executeScript(
        // Started, too: the page fades its splash out once its start-up is
        // done (theme applied, settings and projects loaded).
        "const splash = document.getElementById('orvalt-splash'); return location.href.startsWith('orvalt://app/') && document.readyState === 'complete' && !!document.querySelector('[data-testid=app-shell]') && (!splash || splash.classList.contains('fade-out'))",
      )
      if (ready) return
      await sleep(100)
    }
    throw new Error('the page did not load')
  }

  // Calls a command through the page's bridge: { ok, value } or { ok: false, error }.
  invoke(name, args = {}) {
    return this.driver.executeAsyncScript(
      `const [name, args, done] = arguments;
       window.__ORVALT_HOST__.invoke(name, args).then(
         (value) => done({ ok: true, value }),
         (error) => done({ ok: false, error, kind: typeof error }))`,
      name,
      args,
    )
  }

  // Starts collecting the named events in the page, in arrival order.
  async collect(names) {
    await this.driver.executeAsyncScript(
      `const [names, done] = arguments;
       window.__seen = [];
       Promise.all(names.map((name) => window.__ORVALT_HOST__.listen(name, (e) => window.__seen.push(e)))).then(() => done())`,
      names,
    )
  }

  seen() {
    return this.driver.executeScript('return window.__seen')
  }

  async waitFor(predicate, what, timeoutMs = 20000) {
    const deadline = Date.now() + timeoutMs
    for (;;) {
      const events = await this.seen()
      if (predicate(events)) return events
      if (Date.now() > deadline)
        throw new Error(`timed out waiting for ${what}: ${JSON.stringify(events).slice(0, 2000)}`)
      await sleep(100)
    }
  }

  // The processes of the driver's process group: the driver, the program it
  // started and the program's web processes.
  groupMembers() {
    const listed = spawnSync('pgrep', ['-g', String(this.driverProcess.pid)], { encoding: 'utf8' })
    return listed.stdout.split('\n').filter(Boolean)
  }

  async stop() {
    // Known before the window closes: once the driver is gone, what it
    // started would no longer be found below it.
    const started = this.driverProcess ? processTree(this.driverProcess.pid) : []
    try {
      await this.driver?.quit()
    } catch {
      // The window refuses to be closed by the page; the driver ends it below.
    }
    // The program and its web processes end by themselves once the window is
    // closed; give them the time to do so (local storage is written on the
    // way out), then end whatever is left together with the driver.
    const deadline = Date.now() + 5000
    while (this.driverProcess && Date.now() < deadline && this.groupMembers().length > 1) await sleep(50)
    try {
      await endProcesses([...started, ...(this.driverProcess ? processTree(this.driverProcess.pid) : [])])
    } finally {
      if (this.ownsBus) await endBus(this.bus)
      if (this.ownsHome) rmSync(this.home, { recursive: true, force: true })
    }
  }
}

// A screenshot of the window as base64 PNG. Without a GPU the window paints
// without compositing, and WebKit then answers a screenshot only after its
// next drawing, which a page at rest never makes: a one-pixel pulse in the
// top left corner keeps it drawing until the picture is taken. The pulse is
// all but transparent unless `colours` says otherwise.
export async function screenshot(driver, colours = ['#00000001', '#00000002']) {
  await driver.executeScript(
    `const colours = arguments[0]
     const dot = document.createElement('div')
     dot.dataset.screenshotPulse = ''
     dot.style.cssText = 'position:fixed;left:0;top:0;width:1px;height:1px;pointer-events:none;z-index:2147483647'
     document.body.appendChild(dot)
     let flip = false
     const tick = () => {
       if (!dot.isConnected) return
       flip = !flip
       dot.style.background = colours[flip ? 0 : 1]
       requestAnimationFrame(tick)
     }
     tick()`,
    colours,
  )
  try {
    return await driver.takeScreenshot()
  } finally {
    await driver.executeScript("document.querySelectorAll('[data-screenshot-pulse]').forEach((dot) => dot.remove())")
  }
}

// The top left pixel of a base64 PNG (8 bits a channel, truecolour with or
// without alpha, not interlaced) as [r, g, b]. No decoder is needed: every
// row filter predicts the first pixel of the first row from zeros, so it is
// stored as it is.
export function firstPixel(base64) {
  const png = Buffer.from(base64, 'base64')
  const data = []
  let header = null
  for (let at = 8; at + 8 <= png.length;) {
    const length = png.readUInt32BE(at)
    const type = png.toString('latin1', at + 4, at + 8)
    const body = png.subarray(at + 8, at + 8 + length)
    if (type === 'IHDR') header = { depth: body[8], colour: body[9], interlace: body[12] }
    else if (type === 'IDAT') data.push(body)
    at += 12 + length
  }
  if (!header || header.depth !== 8 || (header.colour !== 2 && header.colour !== 6) || header.interlace !== 0) {
    throw new Error(`a PNG this reader does not know: ${JSON.stringify(header)}`)
  }
  return [...inflateSync(Buffer.concat(data)).subarray(1, 4)]
}

// Two colours no page of ours paints in its top left corner.
const MARKS = [
  [255, 0, 254],
  [254, 0, 255],
]
const marked = (pixel) => MARKS.some((mark) => mark.every((value, i) => value === pixel[i]))

// A screenshot of the page as it stands now. The window's snapshot can lag
// the page, most after the first frames under Xvfb: a mark is painted over
// the top left pixel until a snapshot shows it, then taken away until a
// snapshot no longer does. Snapshots never go back in time, so that last
// one was drawn after the mark went, and so after all the page showed
// before it.
export async function freshScreenshot(driver, timeoutMs = 20000) {
  const deadline = Date.now() + timeoutMs
  const until = async (colours, wanted) => {
    for (;;) {
      const picture = await screenshot(driver, colours)
      if (marked(firstPixel(picture)) === wanted) return picture
      if (Date.now() > deadline) throw new Error(`the window's snapshot did not catch up with the page`)
    }
  }
  await until(
    MARKS.map(([r, g, b]) => `rgb(${r}, ${g}, ${b})`),
    true,
  )
  return until(undefined, false)
}

// The proportional set size of a process and the private part of it, in kB,
// from /proc; null once it is gone. PSS shares each library page among every
// process on the machine that maps it, so it moves when other WebKit programs
// start or end; the private pages are this process's alone.
export function memoryRollup(pid) {
  try {
    const figures = { pss: 0, private: 0 }
    for (const line of readFileSync(`/proc/${pid}/smaps_rollup`, 'utf8').split('\n')) {
      const [key, value] = line.split(/:\s+/)
      if (key === 'Pss') figures.pss += parseInt(value, 10)
      else if (key === 'Private_Clean' || key === 'Private_Dirty') figures.private += parseInt(value, 10)
    }
    return figures
  } catch {
    return null
  }
}

// The titles of every window on the display, as the X server knows them.
export function windowTitles() {
  const tree = spawnSync('xwininfo', ['-root', '-tree'], { encoding: 'utf8' }).stdout ?? ''
  return [...tree.matchAll(/0x[0-9a-f]+ "([^"]*)"/g)].map((m) => m[1])
}

export function writeScenario(dir, steps) {
  mkdirSync(dir, { recursive: true })
  writeFileSync(join(dir, 'fake-scenario.jsonl'), steps.map((s) => JSON.stringify(s)).join('\n') + '\n')
}

export const MINIBROWSER_BINARY = '/usr/lib/x86_64-linux-gnu/webkit2gtk-4.1/MiniBrowser'

// The app's window is 1200×800 and so is its page (no toolbar around it).
export const WINDOW_WIDTH = 1200
export const WINDOW_HEIGHT = 800

// Drives MiniBrowser, WebKitGTK's own test browser, for pages the real window
// cannot host: the window serves only its three embedded files and injects a
// frozen bridge that an in-memory fake cannot replace, while MiniBrowser
// injects none. It is the product's engine, so what the gallery shows is what
// the window would draw.
export class Gallery {
  // A free loopback port, for the server the gallery page comes from.
  static freePort() {
    return freePort()
  }

  static async start({ url = null } = {}) {
    const gallery = new Gallery()
    gallery.home = makeHome()
    gallery.bus = startBus()
    gallery.env = {
      ...process.env,
      HOME: gallery.home,
      XDG_DATA_HOME: join(gallery.home, '.local/share'),
      XDG_CACHE_HOME: join(gallery.home, '.cache'),
      XDG_CONFIG_HOME: join(gallery.home, '.config'),
      DBUS_SESSION_BUS_ADDRESS: gallery.bus.address,
      GTK_USE_PORTAL: '0',
      NO_AT_BRIDGE: '1',
    }
    try {
      const port = await freePort()
      const output = process.env.ORVALT_E2E_VERBOSE ? 'inherit' : 'ignore'
      gallery.driverProcess = spawn('WebKitWebDriver', [`--port=${port}`], {
        env: gallery.env,
        stdio: output,
        detached: true,
      })
      await waitForDriver(port, gallery.driverProcess)
      gallery.driver = await new Builder()
        .usingServer(`http://127.0.0.1:${port}`)
        .withCapabilities({
          browserName: 'MiniBrowser',
          'webkitgtk:browserOptions': { binary: MINIBROWSER_BINARY, args: ['--automation'] },
        })
        .build()
      await gallery.driver.manage().setTimeouts({ script: 30000, pageLoad: 30000 })
      await gallery.resize(WINDOW_HEIGHT)
      if (url) await gallery.driver.get(url)
    } catch (error) {
      await gallery.stop()
      throw error
    }
    return gallery
  }

  // Sets the window to the app's width and a page of `height` pixels: the
  // window rect holds MiniBrowser's toolbar too, so the toolbar's height is
  // measured once and added.
  async resize(height) {
    const window = this.driver.manage().window()
    if (this.chrome === undefined) {
      await window.setRect({ width: WINDOW_WIDTH, height: WINDOW_HEIGHT })
      const inner = await this.driver.executeScript('return [window.innerWidth, window.innerHeight]')
      this.chrome = { width: WINDOW_WIDTH - inner[0], height: WINDOW_HEIGHT - inner[1] }
    }
    await window.setRect({ width: WINDOW_WIDTH + this.chrome.width, height: height + this.chrome.height })
  }

  async stop() {
    const started = this.driverProcess ? processTree(this.driverProcess.pid) : []
    try {
      await this.driver?.quit()
    } catch {
      // The driver ends the browser below in any case.
    }
    // MiniBrowser and its web processes were started by the driver inside
    // the driver's own process group; they end with it, and nothing else.
    try {
      await endProcesses(started)
    } finally {
      await endBus(this.bus)
      rmSync(this.home, { recursive: true, force: true })
    }
  }
}
