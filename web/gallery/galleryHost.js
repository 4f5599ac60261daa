// The in-memory host every gallery section runs over. It is installed before
// any store is created, answers every command through the shared fixture
// handlers (one project, one stored session, one profile), and is exported so
// a section can answer commands differently or emit events of its own.

import { createFakeHost } from '../src/host/fake.js'
import { defaultSettings, installFixtureHandlers } from '../fixtures/host.js'
import { PROJECT_ID, RICH_SESSION, RICH_SESSION_ID, richStoredAtoms } from '../fixtures/sessions.js'

export const galleryHost = createFakeHost()
galleryHost.install()

const NOW = '2026-12-14T09:00:00+00:00'

export const GALLERY_PROJECT = {
  id: PROJECT_ID,
  title: 'Gallery project',
  slug: 'gallery_project',
  description: 'Sample project of the gallery',
  workingDir: '/home/dev/orvalt',
  color: '#7ec8a0',
  tirvexRef: null,
  createdAt: NOW,
  updatedAt: NOW,
  sessionCount: 1,
}

// Commands the shared fixture handlers leave out answer something plausible,
// so no section meets "Command … not found" by accident.
const fallbacks = {
  open_url: () => null,
  trust_directory: () => null,
  remove_trusted_dir: () => null,
  create_project: (args) => ({ ...GALLERY_PROJECT, ...args, id: 'proj-new', slug: 'new', sessionCount: 0 }),
  get_project: () => GALLERY_PROJECT,
  update_project: () => null,
  delete_project: () => null,
  save_session_attachments: () => null,
  export_session: () => '{}',
  copy_to_orvaltdocs: ({ src }) => String(src).split('/').pop(),
  read_handoff: () => '',
}
for (const [name, handler] of Object.entries(fallbacks)) galleryHost.handle(name, handler)

// The in-memory database behind the fixture handlers; a section may change it
// (for example `galleryDb.sessions.push(...)`) before its stores load.
export const galleryDb = installFixtureHandlers(galleryHost, {
  projects: [GALLERY_PROJECT],
  sessions: [RICH_SESSION],
  stored: { [RICH_SESSION_ID]: richStoredAtoms() },
  settings: { ...defaultSettings(), lastWorkingDir: '/home/dev/orvalt' },
})

// A section that loads something before it is worth a picture hands the
// promise here; the gallery reports itself ready only once all have settled.
const holds = []
export function holdReady(promise) {
  holds.push(Promise.resolve(promise).catch(() => {}))
}
export function heldPromises() {
  return Promise.all(holds)
}

// The sub-state a section was opened in (`&state=`), or null.
export function galleryState() {
  return new URLSearchParams(location.search).get('state')
}
