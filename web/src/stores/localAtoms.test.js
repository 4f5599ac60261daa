import { describe, expect, it } from 'vitest'
import { makeLocalAtom, makeSeparatorAtom, newSessionEntry, storedUsage } from './localAtoms.js'

const UUID_V4 = /^[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}$/
const MILLISECONDS_Z = /^\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{3}Z$/

describe('local atoms', () => {
  it.each([
    ['a prompt of a session not yet answered', ['look around'], 'UserReply', ''],
    ['a decision label', ['✓ Plan approved', 'UserReply', 's-1'], 'UserReply', 's-1'],
    ['a stored section', ['PLAN\n1. a', 'OrvaltEvent', 's-1'], 'OrvaltEvent', 's-1'],
    ['an atom made while no session is open', ['x', 'UserReply', null], 'UserReply', ''],
  ])('%s has the record’s keys in order and the page’s own defaults', (_, args, atomType, sessionId) => {
    const atom = makeLocalAtom(...args)
    expect(Object.keys(atom)).toEqual([
      'id',
      'atomType',
      'filePath',
      'fileType',
      'action',
      'content',
      'collapsed',
      'source',
      'receivedAt',
      'sessionId',
    ])
    expect(atom).toMatchObject({
      atomType,
      filePath: null,
      fileType: null,
      action: null,
      content: args[0],
      collapsed: false,
      source: 'Stdout',
      sessionId,
    })
    expect(atom.id).toMatch(UUID_V4)
    expect(atom.receivedAt).toMatch(MILLISECONDS_Z)
  })

  it('gives every atom its own id', () => {
    const ids = new Set(Array.from({ length: 50 }, () => makeLocalAtom('x').id))
    expect(ids.size).toBe(50)
  })

  it('marks a later prompt with a separator that starts with a NUL', () => {
    expect(makeSeparatorAtom('s-1')).toMatchObject({
      content: '\u0000separator',
      atomType: 'UserReply',
      sessionId: 's-1',
    })
  })

  it('lists a new session with the thirteen summary keys until the store names it', () => {
    const entry = newSessionEntry({
      id: 's-1',
      projectId: 'p',
      command: 'look',
      workingDir: undefined,
      attachments: undefined,
    })
    expect(Object.keys(entry)).toEqual([
      'id',
      'projectId',
      'startedAt',
      'command',
      'title',
      'workingDir',
      'atomCount',
      'inputTokens',
      'outputTokens',
      'cacheReadTokens',
      'cacheWriteTokens',
      'totalCostUsd',
      'attachments',
    ])
    expect(entry).toMatchObject({
      title: null,
      workingDir: null,
      atomCount: 0,
      inputTokens: 0,
      totalCostUsd: null,
      attachments: [],
    })
    expect(entry.startedAt).toMatch(MILLISECONDS_Z)
  })

  it('reads a stored session’s figures in the usage key order, without a model', () => {
    const usage = storedUsage({
      inputTokens: 1,
      outputTokens: 2,
      cacheReadTokens: 3,
      cacheWriteTokens: 4,
      totalCostUsd: 0.5,
    })
    expect(Object.entries(usage)).toEqual([
      ['cacheReadTokens', 3],
      ['cacheWriteTokens', 4],
      ['inputTokens', 1],
      ['model', ''],
      ['outputTokens', 2],
      ['totalCostUsd', 0.5],
    ])
  })
})
