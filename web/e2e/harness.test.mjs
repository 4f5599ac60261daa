// The harness ends what a test started and nothing else: a window test must
// never take a developer's own window, another test run or another
// checkout's app with it.

import { describe, it } from 'node:test'
import assert from 'node:assert/strict'
import { spawn } from 'node:child_process'
import { readFileSync } from 'node:fs'
import { join } from 'node:path'
import { App, APP_BINARY, endProcesses, FAKE_AGENT, processTree, sleep, writeScenario } from './harness.mjs'
import { alive } from './stormKit.mjs'

function exePath(pid) {
  try {
    return readFileSync(`/proc/${pid}/cmdline`, 'utf8').split('\0')[0]
  } catch {
    return ''
  }
}

describe('stopping an app', () => {
  it('ends the app, its web processes and its agents, and leaves a process named like the app running', async () => {
    // A bystander whose command line is the app binary's path, as a
    // developer's own window started by hand would have.
    const bystander = spawn('bash', ['-c', `exec -a "${APP_BINARY}" sleep 120`], { stdio: 'ignore', detached: true })
    const bystanderEnded = new Promise((resolve) => bystander.once('exit', resolve))
    try {
      const app = await App.start()
      let tree
      try {
        const workingDir = join(app.home, 'work')
        const configDir = join(app.home, 'agent-config')
        writeScenario(configDir, [{ assistant_text: 'ANALYSIS:\nstill working' }, { hang: true }])
        const project = await app.invoke('create_project', {
          title: 'Kept apart',
          description: null,
          workingDir,
          color: null,
          tirvexRef: null,
        })
        assert.equal(project.ok, true, JSON.stringify(project))
        const run = await app.invoke('run_orvalt', {
          prompt: 'work for ever',
          binary: FAKE_AGENT,
          projectId: project.value.id,
          configDir,
          workingDir,
          profileLabel: null,
          title: null,
          model: null,
          attachments: [],
          existingSessionId: null,
          stepByStep: false,
        })
        assert.equal(run.ok, true, JSON.stringify(run))
        const deadline = Date.now() + 20000
        do {
          tree = processTree(app.driverProcess.pid)
          if (tree.some((p) => exePath(p.pid) === FAKE_AGENT)) break
          await sleep(100)
        } while (Date.now() < deadline)
        assert.ok(
          tree.some((p) => exePath(p.pid) === FAKE_AGENT),
          'the agent runs below the driver',
        )
        assert.ok(
          tree.some((p) => exePath(p.pid) === APP_BINARY),
          'the app runs below the driver',
        )
      } finally {
        await app.stop()
      }
      const left = tree.filter((p) => alive(p.pid))
      assert.deepEqual(left, [], 'every process the test started has ended')
      assert.ok(alive(bystander.pid), 'the bystander named like the app still runs')
    } finally {
      await endProcesses(processTree(bystander.pid))
      await bystanderEnded
    }
  })
})
