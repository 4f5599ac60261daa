#pragma once

// The process-wide list of the runs that are going, so that the program can
// have each of them store the atoms it has received before the process
// exits (their agents are not stopped).
//
// A run serves such a request itself, in its own flow: the request only
// wakes the run through the callback it registered, and the run reports
// back once it has emitted and stored what it holds. Nothing of a run's
// state is touched by the thread that asks.

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>

namespace orvalt::process {

// A run's place in the list, from its construction to its destruction.
class LiveRun {
public:
    // `wake` may be called from any thread, more than once, also after the
    // run has finished; it must only signal the run, never block.
    explicit LiveRun(std::function<void()> wake);
    // Counts as finish(), then leaves the list.
    ~LiveRun();
    LiveRun(LiveRun const&) = delete;
    LiveRun& operator=(LiveRun const&) = delete;

    // The latest request the run has been asked to serve (0: none yet).
    std::uint64_t requested() const;
    // The run has stored what it received before it took up `request`.
    void served(std::uint64_t request);
    // The run has stored all it ever will: no request waits for it any more.
    void finish();

    struct Entry;

private:
    std::shared_ptr<Entry> m_entry;
};

// Asks every live run to store what it has received, and waits until each
// has done so or has finished, or until `deadline`. Blocks the calling
// thread, which must not be one the runs need (not the worker pool). True
// when every run answered in time; at once with no run going.
bool flush_all(std::chrono::steady_clock::time_point deadline);

}
