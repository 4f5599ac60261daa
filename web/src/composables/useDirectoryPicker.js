import { invoke } from '../host/index.js'

// The system's folder picker: the chosen path, or null when the user
// cancelled it.
export function useDirectoryPicker() {
  async function pickDirectory() {
    return (await invoke('pick_directory')) ?? null
  }
  return { pickDirectory }
}
