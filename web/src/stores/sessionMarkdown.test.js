import { describe, expect, it } from 'vitest'
import { sessionMarkdown } from './sessionMarkdown.js'
import { RICH_SESSION_ID, richStoredAtoms } from '../../fixtures/sessions.js'
import golden from '../../fixtures/rich-session.md?raw'

const DATE = new Date('2026-12-15T23:59:59.999Z')
const atom = (atomType, content) => ({ atomType, content })
const base = { sessionId: 's-1', title: 'T', attachments: [], model: '', workingDir: null, date: DATE }
const HEAD_ALONE = '# T\n**Session:** `s-1`  \n**Date:** 2026-12-15\n'
const HEAD = `${HEAD_ALONE}\n`

describe('the Markdown digest of a session', () => {
  it('writes the rich session byte for byte', () => {
    const text = sessionMarkdown({
      atoms: richStoredAtoms(),
      sessionId: RICH_SESSION_ID,
      title: 'Export folder',
      attachments: ['spec.pdf', 'notes.md'],
      model: 'opus',
      workingDir: '/home/dev/orvalt',
      date: DATE,
    })
    expect(text).toBe(golden)
    expect(text).not.toContain('\r')
    expect(text.endsWith('*File operations: 4*\n')).toBe(true)
  })

  it.each([
    [
      'an empty title and no atoms give the heading block alone',
      { title: '' },
      [],
      '# Orvalt Session\n**Session:** `s-1`  \n**Date:** 2026-12-15\n',
    ],
    [
      'agent notes without any section, a blank one skipped',
      {},
      [atom('AgentNote', ' first '), atom('AgentNote', '  \n '), atom('AgentNote', 'second')],
      `${HEAD}---\n\n## Response\n\nfirst\n\nsecond\n`,
    ],
    [
      'a lone tests section hides the notes and prints nothing itself',
      {},
      [atom('AgentNote', 'a note'), atom('OrvaltEvent', 'TESTS\nnpx vitest')],
      HEAD_ALONE,
    ],
    ['a step has no rule before it', {}, [atom('OrvaltEvent', 'STEP 4\n  done  ')], `${HEAD}\n### STEP 4\n\ndone\n`],
    [
      'closing and unknown kinds print nothing',
      {},
      [atom('OrvaltEvent', 'CLOSING\nbye'), atom('OrvaltEvent', 'STEP x\ny')],
      HEAD_ALONE,
    ],
    [
      'the replies after the first are user replies, trimmed',
      {},
      [atom('UserReply', ' first prompt '), atom('UserReply', '→ Continue'), atom('UserReply', 'later prompt\n')],
      `${HEAD}---\n\n## Prompt\n\nfirst prompt\n\n**User reply:** → Continue\n\n**User reply:** later prompt\n`,
    ],
    [
      'model, folder and attachments each get their line',
      { model: 'fable', workingDir: '/w', attachments: ['a.md'] },
      [],
      '# T\n**Session:** `s-1`  \n**Date:** 2026-12-15\n**Model:** fable\n**Working dir:** `/w`\n**Attachments:** `a.md`\n',
    ],
    ['an empty folder gets no line', { workingDir: '' }, [], HEAD_ALONE],
    [
      'tool calls, patches and touches are only counted',
      {},
      [
        atom('ToolUse', 'Bash\n{}'),
        atom('Diff', '[]'),
        atom('FileTouch', 'a'),
        atom('ToolUse', 'Read\n{}'),
        atom('UserReply', '\u0000separator'),
      ],
      `${HEAD}---\n\n## Prompt\n\n\u0000separator\n\n---\n\n*File operations: 4*\n`,
    ],
  ])('%s', (_, inputs, atoms, expected) => {
    expect(sessionMarkdown({ ...base, ...inputs, atoms })).toBe(expected)
  })
})
