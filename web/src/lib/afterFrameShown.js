// Runs `callback` in a task of its own once the next frame has been drawn:
// for work that may wait, so that it does not delay the frame that shows
// what the user asked for. The frame after the next one begins only once the
// next one is done; the task is queued from its callback.
export function afterFrameShown(callback) {
  const frame = globalThis.requestAnimationFrame ?? ((run) => setTimeout(run, 0))
  frame(() => frame(() => setTimeout(callback, 0)))
}
