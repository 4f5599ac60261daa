// Only the newest request may write its answer. Answers to the host's
// commands can come back out of order, so each place that asks again before
// the last answer arrived keeps one of these:
//
//   begin()        starts a request and returns its check, true while no
//                  later request has begun and no cancel() came since
//   cancel()       makes every request on its way stale
//   run(task, write)
//                  begins a request, awaits task() and hands its answer to
//                  write() while the request is still the newest. A stale
//                  request's answer is dropped, and so is its failure: only
//                  the newest request's failure reaches the caller.
export function latestRequest() {
  let newest = 0

  function begin() {
    const mine = ++newest
    return () => mine === newest
  }

  function cancel() {
    newest += 1
  }

  async function run(task, write) {
    const isCurrent = begin()
    let answer
    try {
      answer = await task()
    } catch (error) {
      if (isCurrent()) throw error
      return
    }
    if (isCurrent()) write(answer)
  }

  return { begin, cancel, run }
}
