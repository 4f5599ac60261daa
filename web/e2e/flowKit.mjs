// What the interface flows share: an app whose `claude` is the fake agent,
// the page driven by its test ids, the agent's record, and screenshots of the
// window in both themes.

import { Key } from 'selenium-webdriver'
import { existsSync, mkdirSync, readFileSync, rmSync, symlinkSync, writeFileSync } from 'node:fs'
import { dirname, join, resolve } from 'node:path'
import { App, FAKE_AGENT, freshScreenshot, makeHome, screenshot, sleep } from './harness.mjs'

export const ARTIFACTS = join(
  process.env.ORVALT_E2E_ARTIFACTS ?? new URL('../../build/e2e-artifacts/', import.meta.url).pathname,
  'window',
)

// The fake agent's terminal mode, for the usage screen; built beside it.
export const FAKE_AGENT_TTY = resolve(
  process.env.ORVALT_FAKE_AGENT_TTY ?? join(dirname(FAKE_AGENT ?? '.'), 'fake_agent_tty'),
)

// The agent's transcript: one JSON step per line (testkit/fake-agent).
export function writeSteps(path, steps) {
  writeFileSync(path, steps.map((step) => JSON.stringify(step)).join('\n') + '\n')
}

export const result = (extra = {}) => ({
  out: JSON.stringify({
    type: 'result',
    is_error: false,
    total_cost_usd: 0.02,
    usage: { input_tokens: 120, output_tokens: 80 },
    ...extra,
  }),
})

export const note = (text) => ({ assistant_text: text })

export const toolUse = (name, input) => ({
  out: JSON.stringify({
    type: 'assistant',
    message: { role: 'assistant', content: [{ type: 'tool_use', id: 'toolu_1', name, input }] },
  }),
})

export const diff = (filePath, lines) => ({
  out: JSON.stringify({
    type: 'user',
    tool_use_result: {
      type: 'modify',
      filePath,
      structuredPatch: [{ oldStart: 1, oldLines: 1, newStart: 1, newLines: lines.length - 1, lines }],
    },
  }),
})

export const errorResult = (text) => result({ is_error: true, result: text })

// A home of the flow's own: a `claude` on PATH that is the fake agent, the
// scenario and record files the agent reads and writes, a project folder.
export function makeFlowHome() {
  const home = makeHome()
  const bin = join(home, 'agent-bin')
  mkdirSync(bin, { recursive: true })
  // An absolute target: a relative one would be read from the link's folder.
  symlinkSync(resolve(FAKE_AGENT), join(bin, 'claude'))
  const work = join(home, 'work')
  mkdirSync(work, { recursive: true })
  return {
    home,
    bin,
    work,
    scenario: join(home, 'scenario.jsonl'),
    record: join(home, 'record.jsonl'),
  }
}

export function removeFlowHome(flow) {
  rmSync(flow.home, { recursive: true, force: true })
}

// Everything the agent recorded, in order: a line for each start and one
// for each exit of its own.
export function agentLog(flow) {
  if (!existsSync(flow.record)) return []
  return readFileSync(flow.record, 'utf8')
    .split('\n')
    .filter(Boolean)
    .map((line) => JSON.parse(line))
}

// The agent's starts, in order.
export function agentRecords(flow) {
  return agentLog(flow).filter((entry) => entry.event === undefined || entry.event === 'start')
}

export class FlowWindow {
  // The fake agent's folder comes first on PATH: the program looks for its
  // agent on PATH before ~/.local/bin, so a developer's own would win.
  static async start(flow, env = {}) {
    const window = new FlowWindow()
    window.flow = flow
    window.app = await App.start({
      home: flow.home,
      env: {
        PATH: `${flow.bin}:${process.env.PATH}`,
        FAKE_CLAUDE_SCENARIO: flow.scenario,
        FAKE_CLAUDE_RECORD: flow.record,
        ...env,
      },
    })
    window.driver = window.app.driver
    try {
      await window.until(() => window.script("return !document.getElementById('orvalt-splash')"), 'the splash to go')
    } catch (error) {
      // The caller gets no window to stop.
      await window.stop().catch(() => {})
      throw error
    }
    return window
  }

  stop() {
    return this.app?.stop()
  }

  script(code, ...args) {
    return this.driver.executeScript(code, ...args)
  }

  async until(check, what, timeoutMs = 20000) {
    const deadline = Date.now() + timeoutMs
    for (;;) {
      const value = await check()
      if (value) return value
      if (Date.now() > deadline) {
        // What the window showed when it gave up, for whoever reads the failure.
        mkdirSync(ARTIFACTS, { recursive: true })
        const name = `timeout-${what.replace(/[^a-z0-9]+/gi, '-')}.png`
        writeFileSync(join(ARTIFACTS, name), await screenshot(this.driver), 'base64')
        throw new Error(`timed out waiting for ${what} (see ${name})`)
      }
      await sleep(100)
    }
  }

  // Test ids are looked up in the whole document: dialogs sit on the body.
  exists(testId) {
    return this.script('return !!document.querySelector(`[data-testid="${arguments[0]}"]`)', testId)
  }

  count(testId) {
    return this.script('return document.querySelectorAll(`[data-testid="${arguments[0]}"]`).length', testId)
  }

  text(testId) {
    return this.script(
      'const e = document.querySelector(`[data-testid="${arguments[0]}"]`); return e ? e.textContent.trim() : null',
      testId,
    )
  }

  texts(testId) {
    return this.script(
      'return [...document.querySelectorAll(`[data-testid="${arguments[0]}"]`)].map((e) => e.textContent.trim())',
      testId,
    )
  }

  attribute(testId, name) {
    return this.script(
      'const e = document.querySelector(`[data-testid="${arguments[0]}"]`); return e ? e.getAttribute(arguments[1]) : null',
      testId,
      name,
    )
  }

  async waitFor(testId, timeoutMs) {
    await this.until(() => this.exists(testId), testId, timeoutMs)
  }

  async waitGone(testId, timeoutMs) {
    await this.until(async () => !(await this.exists(testId)), `${testId} to go`, timeoutMs)
  }

  // Two frames of the page, drawn after everything the page did before.
  frames() {
    return this.driver.executeAsyncScript(
      'const done = arguments[0]; requestAnimationFrame(() => requestAnimationFrame(() => done()))',
    )
  }

  // The fades and slides under way have ended (not the endless ones, such as
  // the running bar): a dialog that an action closes has left the page, one
  // it opens is all there. A fade begins a frame after the change that
  // starts it, hence the frames first.
  async settled() {
    await this.frames()
    await this.until(
      () =>
        this.script(
          "return document.getAnimations().every((a) => a.playState !== 'running' || a.effect?.getComputedTiming().iterations === Infinity)",
        ),
      'the fades and slides to end',
    )
    await this.frames()
  }

  // Every command the page sends to the native side from now on, in order,
  // as { cmd, args }: the bridge posts each call to the window's message
  // handler, whose post is wrapped here. The harness's own calls (invoke)
  // are listed too. A call is listed as soon as it is sent, whenever its
  // answer comes. The handler object is held on to: left alone, the engine
  // may let it go and hand out a new one, without the wrapper.
  async recordCalls() {
    await this.script(`
      if (!window.__callsHandler) {
        const handler = window.webkit.messageHandlers.orvaltInvoke
        const post = handler.postMessage
        handler.postMessage = function (message) {
          const { cmd, args } = JSON.parse(message)
          window.__calls.push({ cmd, args })
          return post.call(this, message)
        }
        window.__callsHandler = handler
      }
      window.__calls = []`)
  }

  // The recorded calls of one command.
  calls(cmd) {
    return this.script('return (window.__calls || []).filter((call) => call.cmd === arguments[0])', cmd)
  }

  // Keeps the named native events from now on, as the page receives them.
  // The bridge hands an event to all its listeners at once, so one kept here
  // has been handled by the page too.
  collect(names) {
    return this.app.collect(names)
  }

  // Waits until the events kept so far satisfy `check`; answers them.
  async untilSeen(check, what, timeoutMs) {
    return this.until(
      async () => {
        const events = await this.app.seen()
        return check(events) ? events : null
      },
      what,
      timeoutMs,
    )
  }

  // Opens the settings with Ctrl+S, and waits until the dialog hears Esc:
  // that is once its folder list has answered. The list is a command the
  // native side answers on the window's own thread, in the order asked, so
  // the same question asked after the dialog's has its answer after it.
  async openSettings() {
    await this.ctrl('s')
    await this.waitFor('settings-dialog')
    await this.invoke('get_trusted_dirs')
  }

  async element(testId) {
    await this.waitFor(testId)
    return this.driver.findElement({ css: `[data-testid="${testId}"]` })
  }

  async click(testId) {
    await (await this.element(testId)).click()
  }

  // Types into a field, replacing its text.
  async type(testId, text) {
    const field = await this.element(testId)
    await field.clear()
    await field.sendKeys(text)
  }

  async ctrl(key) {
    await this.driver.actions().keyDown(Key.CONTROL).sendKeys(key).keyUp(Key.CONTROL).perform()
  }

  async escape() {
    await this.driver.actions().sendKeys(Key.ESCAPE).perform()
  }

  // Files dropped on the window reach the page as the host's emitter sends
  // them: enter, then the drop (the GTK side of a drag is not driven here).
  async drop(paths) {
    await this.script("window.__ORVALT_HOST__.dispatch('window:drag-enter', 'null')")
    await this.script("window.__ORVALT_HOST__.dispatch('window:drag-drop', arguments[0])", JSON.stringify({ paths }))
  }

  invoke(name, args) {
    return this.app.invoke(name, args)
  }

  // Keeps every notification the page creates, on top of the real ones.
  async recordNotifications() {
    await this.script(`
      const Real = window.Notification;
      window.__notifications = [];
      window.Notification = class extends Real {
        constructor(title, options) {
          super(title, options);
          window.__notifications.push({ title, body: options && options.body });
        }
        static get permission() { return Real.permission; }
        static requestPermission(...args) { return Real.requestPermission(...args); }
      };`)
  }

  notifications() {
    return this.script('return window.__notifications || []')
  }

  async projectsCreate(title, workingDir) {
    await this.type('project-field-title', title)
    if (workingDir) await this.type('project-field-workingDir', workingDir)
    await this.click('project-save')
    await this.waitGone('project-save')
  }

  // Opens the composer with Ctrl+K, writes the prompt and sends it.
  async runPrompt(text) {
    await this.ctrl('k')
    await this.type('composer-input', text)
    const field = await this.element('composer-input')
    await field.sendKeys(Key.chord(Key.CONTROL, Key.ENTER))
    // A run that stops for answers at once opens the composer again, so a
    // sent prompt is told by the emptied text, not by the dialog closing.
    await this.until(
      () =>
        this.script(
          "const e = document.querySelector('[data-testid=\"composer-input\"]'); return !e || e.value === ''",
        ),
      'the prompt to be sent',
    )
  }

  // The window as it looks now, in both themes; the page's own switch
  // changes the theme, and it is put back afterwards.
  async shot(name) {
    mkdirSync(ARTIFACTS, { recursive: true })
    const dark = await this.script("return document.documentElement.getAttribute('data-theme') !== 'light'")
    const first = dark ? 'dark' : 'light'
    const second = dark ? 'light' : 'dark'
    // Fades and slides first: a dialog or an overlay caught half-way in is
    // not what the user looks at, nor are colours easing to the new theme.
    await this.settled()
    writeFileSync(join(ARTIFACTS, `${name}-${first}.png`), await freshScreenshot(this.driver), 'base64')
    await this.script('document.querySelector(\'[data-testid="theme-toggle"]\').click()')
    await this.settled()
    writeFileSync(join(ARTIFACTS, `${name}-${second}.png`), await freshScreenshot(this.driver), 'base64')
    await this.script('document.querySelector(\'[data-testid="theme-toggle"]\').click()')
  }
}
