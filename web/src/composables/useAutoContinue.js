import { toValue, watch } from 'vue'
import { useSessionStore } from '../stores/session.js'

export const AUTO_CONTINUE_DELAY_MS = 1500
export const AUTO_CONTINUE_IDLE_WAIT_MS = 30000

// Answers a stop at a confirmation with CONTINUE by itself, 1500 ms after the
// stop, while the auto-approve choice is on.
//
// Each argument is a ref or a getter, read again when the timer fires:
//   autoApprove  the composer's "Auto-approve steps" choice
//   profile      the profile at the page's selected index, or null
//   workingDir   the page's working folder ('' or absent when none is set)
//
// The timer is never cancelled; it checks its conditions again when it fires.
// The agent announces the stop before its output ends, so the run is often
// still going then (the native side would hold a control message until that
// agent has exited). It waits for the run to end (at most 30 s), checks its
// conditions again and only then continues; after 30 s it sends nothing and
// leaves the panel's Continue to the user.
export function useAutoContinue({ autoApprove, profile, workingDir } = {}) {
  const session = useSessionStore()

  function conditionsHold() {
    return session.awaitingConfirmation && Boolean(toValue(autoApprove)) && Boolean(toValue(profile))
  }

  async function fire() {
    if (!conditionsHold()) return
    if (session.running) {
      const idle = await session.untilIdle(AUTO_CONTINUE_IDLE_WAIT_MS)
      // A run started meanwhile (the user's own Continue) is not joined.
      if (!idle || session.running || !conditionsHold()) return
    }
    const chosen = toValue(profile)
    session.sendControl('CONTINUE', chosen.binary, chosen.configDir ?? undefined, toValue(workingDir) || undefined)
  }

  watch(
    () => session.awaitingConfirmation,
    (confirming) => {
      if (confirming && toValue(autoApprove)) setTimeout(fire, AUTO_CONTINUE_DELAY_MS)
    },
  )
}
