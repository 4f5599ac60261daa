import { describe, expect, it } from 'vitest'
import { latestRequest } from './latestRequest.js'

// A promise settled from the outside, so that answers can come back in any order.
function deferred() {
  let resolve
  let reject
  const promise = new Promise((res, rej) => {
    resolve = res
    reject = rej
  })
  return { promise, resolve, reject }
}

describe('latestRequest', () => {
  it('lets only the newest request write, whatever order the answers arrive in', async () => {
    const latest = latestRequest()
    const written = []
    const first = deferred()
    const second = deferred()
    const asked = [
      latest.run(
        () => first.promise,
        (answer) => written.push(answer),
      ),
      latest.run(
        () => second.promise,
        (answer) => written.push(answer),
      ),
    ]
    second.resolve('new')
    first.resolve('old')
    await Promise.all(asked)
    expect(written).toEqual(['new'])
  })

  it('drops the failure of a stale request and passes on the newest one’s', async () => {
    const latest = latestRequest()
    const stale = deferred()
    const staleRun = latest.run(
      () => stale.promise,
      () => {},
    )
    const newest = latest.run(
      () => Promise.reject(new Error('newest failed')),
      () => {},
    )
    stale.reject(new Error('stale failed'))
    await expect(staleRun).resolves.toBeUndefined()
    await expect(newest).rejects.toThrow('newest failed')
  })

  it('drops the answer and the failure of requests on their way at a cancel', async () => {
    const latest = latestRequest()
    const written = []
    const answer = deferred()
    const failure = deferred()
    const isCurrent = latest.begin()
    const runs = [
      latest.run(
        () => answer.promise,
        (value) => written.push(value),
      ),
      latest.run(
        () => failure.promise,
        (value) => written.push(value),
      ),
    ]
    latest.cancel()
    answer.resolve('late')
    failure.reject(new Error('late'))
    await expect(Promise.all(runs)).resolves.toEqual([undefined, undefined])
    expect(written).toEqual([])
    expect(isCurrent()).toBe(false)
  })

  it('keeps a check current until a later request begins', () => {
    const latest = latestRequest()
    const first = latest.begin()
    expect(first()).toBe(true)
    const second = latest.begin()
    expect([first(), second()]).toEqual([false, true])
  })

  it('keeps one instance’s requests apart from another’s', () => {
    const search = latestRequest()
    const check = latestRequest()
    const asked = search.begin()
    check.begin()
    check.cancel()
    expect(asked()).toBe(true)
  })
})
