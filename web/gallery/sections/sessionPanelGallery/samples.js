// Projects and sessions that the session panel's gallery shows: long and
// empty titles, a colour that is no colour, and the hostile texts.

import { HOSTILE_IMG, HOSTILE_LINE } from '../../../fixtures/runs/hostile.js'

export const GALLERY_PROJECTS = [
  {
    id: 'gp-orvalt',
    title: 'Orvalt Maresque',
    slug: 'orvalt_maresque',
    description: 'The desktop shell',
    workingDir: '/home/dev/orvalt-demo',
    color: '#7ec8a0',
    tirvexRef: '.tirvex/missing.graph.json',
    createdAt: '2026-03-05T21:07:00+00:00',
    updatedAt: '2026-03-05T21:07:00+00:00',
    sessionCount: 4,
  },
  {
    id: 'gp-tirvex',
    title: 'Tirvex graph tools with a title long enough to be cut',
    slug: 'tirvex',
    description: null,
    workingDir: null,
    color: null,
    tirvexRef: null,
    createdAt: '2026-03-04T10:00:00+00:00',
    updatedAt: '2026-03-04T10:00:00+00:00',
    sessionCount: 0,
  },
  {
    id: 'gp-hostile',
    title: HOSTILE_IMG,
    slug: 'img_src_x',
    description: null,
    workingDir: null,
    // No colour at all: the dot stays empty.
    color: 'banana',
    tirvexRef: null,
    createdAt: '2026-03-01T10:00:00+00:00',
    updatedAt: '2026-03-01T10:00:00+00:00',
    sessionCount: 12,
  },
]

function session(id, title, startedAt, atomCount, command) {
  return {
    id,
    projectId: 'gp-orvalt',
    startedAt,
    command,
    title,
    workingDir: '/home/dev/orvalt-demo',
    atomCount,
    inputTokens: 1200,
    outputTokens: 800,
    cacheReadTokens: 0,
    cacheWriteTokens: 0,
    totalCostUsd: 0.42,
    attachments: [],
  }
}

export const GALLERY_SESSIONS = [
  session(
    '5b1f0c2e-8d3a-4f6b-9e21-7a4c3d2b1e0f',
    'Split the marker tracker',
    '2026-03-05T21:07:00+00:00',
    148,
    'Split the tracker into a reader and a writer.',
  ),
  session('a3e9d7c1-2b4f-4a6e-8c0d-1f2e3d4c5b6a', null, '2026-03-05T09:41:00+00:00', 12, 'fix the flaky test'),
  session(
    'c8d2e4f6-1a3b-4c5d-8e7f-9a0b1c2d3e4f',
    'A session title that runs on far beyond the width of the panel',
    '2026-03-04T18:30:00+00:00',
    3,
    null,
  ),
  session('e1f2a3b4-c5d6-4e7f-8a9b-0c1d2e3f4a5b', HOSTILE_LINE, '2026-02-28T07:05:00+00:00', 1000, HOSTILE_LINE),
]

// A new session whose row the store has not listed yet.
export const OPEN_NEW_ID = 'f00dbabe-0000-4000-8000-000000000001'

export function answerPanelCommands(host) {
  host.handle('list_sessions', ({ projectId }) => (projectId === 'gp-orvalt' ? GALLERY_SESSIONS : []))
  host.handle('search_sessions', () => [])
  host.handle('file_exists', ({ path }) => !path.includes('missing'))
}
