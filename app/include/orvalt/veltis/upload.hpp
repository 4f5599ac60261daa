#pragma once

// The upload of a session after every run and continuation that has a
// target: all of the session's atoms that the service takes, with the run's
// start and end times. A failed upload waits in the queue on disk.

#include <string>
#include <vector>

#include <boost/asio/awaitable.hpp>

#include "orvalt/records/atom.hpp"
#include "orvalt/runtime/app.hpp"
#include "orvalt/core/time_text.hpp"
#include "orvalt/veltis/client.hpp"
#include "orvalt/veltis/target.hpp"
#include "orvalt/veltis/upload_records.hpp"

namespace orvalt::veltis {

// The session's atoms, oldest first, loaded on the blocking pool; an empty
// list when they cannot be loaded.
boost::asio::awaitable<std::vector<Atom>> load_session_atoms_task(runtime::AppHandle, std::string session_id);

// The request of one upload: the atoms mapped by atom_to_dto, in order.
SessionProcessRequest make_upload_request(std::string session_id, VeltisTarget const&, Instant started_at,
    Instant closed_at, std::vector<Atom> const&);

// POSTs `request` to the target's "/session/process" and answers whether it
// was delivered (a 2xx status). Blocks for at most the target's time-out.
bool send_upload(VeltisClient& client, std::string const& endpoint, SessionProcessRequest const&);
bool send_upload(VeltisTarget const&, SessionProcessRequest const&);

// Loads, maps and sends; on failure queues the upload with 1 attempt and
// the current time. Emits nothing and never fails.
boost::asio::awaitable<void> upload_session_task(runtime::AppHandle, std::string session_id, VeltisTarget,
    Instant started_at, Instant closed_at);

// Starts upload_session_task on the worker pool as a task of its own that
// nobody awaits.
void start_upload_session_task(runtime::AppHandle, std::string session_id, VeltisTarget, Instant started_at, Instant closed_at);

}
