/*
 * Sends a finished session to the service and queues it on disk when that fails. The upload
 * coroutine first loads the session's atoms, then builds the request, then sends it as a blocking
 * job, which also does the queueing. Sending is split in two so that a caller with many uploads
 * can use one client for all of them.
 */
#include "orvalt/veltis/upload.hpp"

#include <exception>
#include <iostream>

#include "orvalt/storage/atom_store.hpp"
#include "orvalt/veltis/pending_queue.hpp"

namespace orvalt::veltis {

namespace asio = boost::asio;

asio::awaitable<std::vector<Atom>> load_session_atoms_task(runtime::AppHandle app, std::string session_id)
{
    // An upload without atoms still tells the service that the session ran,
    // so a store that cannot be read gives an empty list, not a lost upload.
    auto load = [session_id = std::move(session_id)] { return storage::load_session(session_id); };
    std::vector<Atom> atoms;
    try {
        atoms = co_await app.runtime().run_blocking(std::move(load));
    } catch (std::exception const&) {
        atoms.clear();
    }
    co_return atoms;
}

SessionProcessRequest make_upload_request(std::string session_id, VeltisTarget const& target, Instant started_at,
    Instant closed_at, std::vector<Atom> const& atoms)
{
    SessionProcessRequest request { target.project_slug, std::move(session_id), started_at, closed_at, {} };
    for (auto const& atom : atoms) {
        // Atoms that have no counterpart in the service's records are left out; the rest keep
        // their order.
        if (auto dto = atom_to_dto(atom))
            request.atoms.push_back(std::move(*dto));
    }
    return request;
}

bool send_upload(VeltisClient& client, std::string const& endpoint, SessionProcessRequest const& request)
{
    return client.post_json(endpoint, request.to_json(), ReadBody::No).delivered();
}

bool send_upload(VeltisTarget const& target, SessionProcessRequest const& request)
{
    auto client = build_veltis_client(target);
    return send_upload(client, endpoint_url(target.base_url, SESSION_PROCESS_PATH), request);
}

asio::awaitable<void> upload_session_task(runtime::AppHandle app, std::string session_id, VeltisTarget target,
    Instant started_at, Instant closed_at)
{
    // The id is copied here because the next line still needs it and moves it away.
    auto atoms = co_await load_session_atoms_task(app, session_id);
    // This must run before `target` is moved into the job below, since it reads the project slug
    // from it.
    auto request = make_upload_request(std::move(session_id), target, started_at, closed_at, atoms);
    auto send = [target = std::move(target), request = std::move(request)] {
        if (!send_upload(target, request))
            queue_pending_upload(request, 1, now());
        // The value means nothing and is not read by the awaiting code.
        return 0;
    };
    co_await app.runtime().run_blocking(std::move(send));
}

void start_upload_session_task(runtime::AppHandle app, std::string session_id, VeltisTarget target, Instant started_at, Instant closed_at)
{
    // What reaches the handler is a fault of the program, which the
    // interface is not told of.
    runtime::spawn_detached(app.runtime().worker(),
        upload_session_task(app, std::move(session_id), std::move(target), started_at, closed_at),
        [](std::string const& failure) { std::cerr << "veltis upload task failed: " << failure << '\n'; });
}

}
