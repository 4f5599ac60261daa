// The commands through the real window: a project, a run, its session.

import { after, before, describe, it } from 'node:test'
import assert from 'node:assert/strict'
import { existsSync, readFileSync } from 'node:fs'
import { join } from 'node:path'
import { App, FAKE_AGENT, writeScenario } from './harness.mjs'

describe('a project and its sessions through the bridge', () => {
  let app
  before(async () => {
    app = await App.start()
  })
  after(async () => {
    await app?.stop()
  })

  it('creates and lists a project, runs a session, then loads, searches and exports it', async () => {
    const workingDir = join(app.home, 'work')
    const created = await app.invoke('create_project', {
      title: '  Été -- 2024 ',
      description: null,
      workingDir,
      color: '#4A90D9',
      tirvexRef: null,
    })
    assert.equal(created.ok, true, JSON.stringify(created))
    const project = created.value
    assert.equal(project.slug, 'été_2024')
    assert.equal(project.sessionCount, 0)
    const listed = await app.invoke('list_projects')
    assert.deepEqual(
      listed.value.map((p) => p.id),
      [project.id],
    )

    const configDir = join(app.home, 'agent-config')
    writeScenario(configDir, [
      { assistant_text: 'ANALYSIS:\nThe configuration parser is small.' },
      { out: JSON.stringify({ type: 'user', tool_use_result: { type: 'modify', filePath: 'src/parser.rs' } }) },
      {
        out: JSON.stringify({
          type: 'result',
          is_error: false,
          total_cost_usd: 0.25,
          usage: { input_tokens: 10, output_tokens: 20 },
        }),
      },
    ])
    await app.collect(['session:complete'])
    const run = await app.invoke('run_orvalt', {
      prompt: 'read the parser',
      binary: FAKE_AGENT,
      projectId: project.id,
      configDir,
      workingDir,
      profileLabel: null,
      title: 'Parser work',
      model: 'opus',
      attachments: [],
      existingSessionId: null,
      stepByStep: false,
    })
    assert.equal(run.ok, true, JSON.stringify(run))
    const sessionId = run.value
    await app.waitFor((seen) => seen.some((e) => e.event === 'session:complete'), 'the end of the run')

    const atoms = await app.invoke('load_session', { sessionId })
    assert.deepEqual(
      atoms.value.map((a) => a.atomType),
      ['AgentNote', 'FileTouch'],
    )
    const sessions = await app.invoke('list_sessions', { projectId: project.id })
    assert.deepEqual(
      sessions.value.map((s) => [s.id, s.title, s.atomCount, s.totalCostUsd]),
      [[sessionId, 'Parser work', 2, 0.25]],
    )

    for (const [query, found] of [
      ['config pars', 1],
      ['parser.rs', 1],
      ['nothing-like-this', 0],
      ['  ', 1],
    ]) {
      const result = await app.invoke('search_sessions', { projectId: project.id, query })
      assert.equal(result.value.length, found, query)
    }

    const saved = await app.invoke('save_session', {
      sessionId: sessionId.slice(0, 8),
      title: 'Kept\u0001 parser session',
    })
    assert.deepEqual(saved, { ok: true, value: null })
    assert.equal((await app.invoke('search_sessions', { projectId: project.id, query: 'kept' })).value.length, 1)

    const exported = await app.invoke('export_session_to_file', { sessionId })
    assert.equal(exported.ok, true, JSON.stringify(exported))
    assert.equal(exported.value, join(app.home, 'Downloads', `orvalt-session-${sessionId.slice(0, 8)}.json`))
    const document = JSON.parse(readFileSync(exported.value, 'utf8'))
    assert.deepEqual(Object.keys(document), ['meta', 'atoms'])
    assert.equal(document.meta.title, 'Kept parser session')
    assert.equal(document.atoms.length, 2)

    const markdown = await app.invoke('export_session_to_markdown', { sessionId, content: '# Parser\n' })
    assert.equal(readFileSync(markdown.value, 'utf8'), '# Parser\n')
    const refused = await app.invoke('export_session_to_markdown', { sessionId: '../../evil', content: 'x' })
    assert.equal(refused.ok, false)
    assert.ok(!existsSync(join(app.home, 'evil.md')))
  })
})
