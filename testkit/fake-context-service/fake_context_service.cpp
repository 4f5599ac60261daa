/*
 * Runs an httplib server on its own thread, keeps a copy of the requests its handlers see and
 * answers them from queues keyed by path. A request goes through Impl::answer(), which records it,
 * takes the next scripted answer and shapes the response. Handler threads and test threads share
 * the scripts, the recorded requests and the stopping flag under one mutex, with one condition
 * variable for new requests and one for stopping. start() binds, launches the listener and waits
 * until it runs; stop() raises the flag first, so that held answers end and the join can finish.
 */
#include "testkit/fake_context_service.hpp"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <map>
#include <mutex>
#include <stdexcept>
#include <thread>

#include <httplib.h>

#include "self_signed.hpp"

namespace testkit {

static bool equals_ignoring_case(std::string_view a, std::string_view b)
{
    if (a.size() != b.size())
        return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        // tolower is undefined for negative values other than EOF, so bytes above 0x7F go through
        // unsigned char first.
        if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i])))
            return false;
    }
    return true;
}

// The first match wins when a name was sent more than once; a header present with an empty value
// gives an empty string, not nullopt.
std::optional<std::string> RecordedRequest::header(std::string_view name) const
{
    for (auto const& [key, value] : headers) {
        if (equals_ignoring_case(key, name))
            return value;
    }
    return std::nullopt;
}

ScriptedAnswer ScriptedAnswer::with_status(int status, std::string body)
{
    ScriptedAnswer answer;
    answer.status = status;
    answer.body = std::move(body);
    return answer;
}

ScriptedAnswer ScriptedAnswer::of_kind(Kind kind, int status, std::string body)
{
    auto answer = with_status(status, std::move(body));
    answer.kind = kind;
    return answer;
}

struct FakeContextService::Impl {
    std::unique_ptr<httplib::Server> server;
    std::thread listener;
    int port { 0 };
    bool tls { false };
    std::string address;

    // Guards stopping, scripts, default_answer and requests. The server, port, tls and address are
    // set in start() before the listener thread exists, so reads of them take no lock.
    mutable std::mutex mutex;
    std::condition_variable stopping_changed;
    mutable std::condition_variable requests_changed;
    bool stopping { false };
    std::map<std::string, std::deque<ScriptedAnswer>, std::less<>> scripts;
    ScriptedAnswer default_answer;
    std::vector<RecordedRequest> requests;

    void record(httplib::Request const& request)
    {
        RecordedRequest recorded { request.method, request.target, request.path, {}, request.body };
        for (auto const& [name, value] : request.headers) {
            // httplib adds the peer's and its own address as headers.
            if (name == "REMOTE_ADDR" || name == "REMOTE_PORT" || name == "LOCAL_ADDR" || name == "LOCAL_PORT")
                continue;
            recorded.headers.emplace_back(name, value);
        }
        {
            std::lock_guard lock(mutex);
            requests.push_back(std::move(recorded));
        }
        requests_changed.notify_all();
    }

    // A path's queue is used up in order, then the default takes over: with two answers scripted
    // for /health, the third request gets default_answer. The emptied queue stays in the map,
    // hence the second test.
    ScriptedAnswer next_answer(std::string const& path)
    {
        std::lock_guard lock(mutex);
        auto it = scripts.find(path);
        if (it == scripts.end() || it->second.empty())
            return default_answer;
        auto answer = std::move(it->second.front());
        it->second.pop_front();
        return answer;
    }

    // Waits for `duration` or until the service stops; true when stopping.
    template<typename Duration>
    bool wait_or_stop(Duration duration)
    {
        std::unique_lock lock(mutex);
        // The predicate is tested before sleeping, so a stop that came earlier is not missed, and
        // the mutex is free during the wait for other requests.
        return stopping_changed.wait_for(lock, duration, [&] { return stopping; });
    }

    void answer(httplib::Request const& request, httplib::Response& response);
    void stop();
};

void FakeContextService::Impl::answer(httplib::Request const& request, httplib::Response& response)
{
    // Recorded before any delay or hang, so that a test can wait for a request whose answer is
    // still held back.
    record(request);
    auto scripted = next_answer(request.path);
    if (scripted.delay.count() > 0 && wait_or_stop(scripted.delay))
        return;

    response.status = scripted.status;
    for (auto const& [name, value] : scripted.headers)
        response.set_header(name, value);

    switch (scripted.kind) {
    case ScriptedAnswer::Kind::Answer:
        if (!scripted.body.empty())
            response.set_content(scripted.body, scripted.content_type);
        break;
    case ScriptedAnswer::Kind::Hang:
        // A timeout returns false and only starts another hour; stop() ends the loop.
        while (!wait_or_stop(std::chrono::hours(1))) { }
        break;
    case ScriptedAnswer::Kind::CutBody: {
        // The provider runs after this function has returned and scripted is gone, so it shares
        // ownership of the body.
        auto body = std::make_shared<std::string>(scripted.body);
        // A 10-byte body is announced as 36 bytes. The added 16 make even an empty body fall short
        // of its announced length.
        response.set_content_provider(body->size() * 2 + 16, scripted.content_type,
            [body](std::size_t offset, std::size_t, httplib::DataSink& sink) {
                if (offset == 0)
                    sink.write(body->data(), body->size());
                return false; // httplib drops the connection here
            });
        break;
    }
    case ScriptedAnswer::Kind::EndlessBody:
        response.set_chunked_content_provider(scripted.content_type,
            [this](std::size_t, httplib::DataSink& sink) {
                static std::string const spaces(std::size_t { 64 } * 1024, ' ');
                if (!sink.is_writable() || wait_or_stop(std::chrono::milliseconds(1)))
                    return false;
                return sink.write(spaces.data(), spaces.size());
            });
        break;
    case ScriptedAnswer::Kind::SlowBody:
        response.set_chunked_content_provider(scripted.content_type, [this](std::size_t, httplib::DataSink& sink) {
            // The head has gone out; the body waits until the client leaves
            // or the service stops.
            while (sink.is_writable() && !wait_or_stop(std::chrono::milliseconds(20))) { }
            return false;
        });
        break;
    }
}

// Only the first call acts. The mutex is released before the join, because held answers need it to
// wake and see the flag.
void FakeContextService::Impl::stop()
{
    {
        std::lock_guard lock(mutex);
        if (stopping)
            return;
        stopping = true;
    }
    stopping_changed.notify_all();
    server->stop();
    if (listener.joinable())
        listener.join();
}

FakeContextService::FakeContextService(std::unique_ptr<Impl> impl)
    : m_impl(std::move(impl))
{
}

// Destroying a joinable std::thread terminates the process, so the join must come before m_impl is
// freed.
FakeContextService::~FakeContextService() { m_impl->stop(); }

std::unique_ptr<FakeContextService> FakeContextService::start(Options const& options)
{
    auto impl = std::make_unique<Impl>();
    impl->tls = options.tls;
    impl->address = options.bind_address;
    if (options.tls) {
        auto made = detail::make_self_signed_certificate();
        // SSLServer takes its own references to both.
        impl->server = std::make_unique<httplib::SSLServer>(made.certificate.get(), made.key.get());
    } else {
        impl->server = std::make_unique<httplib::Server>();
    }
    if (!impl->server->is_valid())
        throw std::runtime_error("fake context service: the server could not be set up");

    // One request per connection: a worker never sits in a keep-alive wait
    // when the service stops.
    impl->server->set_keep_alive_max_count(1);
    // The handlers keep a plain pointer: moving the unique_ptr into the service later leaves the
    // Impl where it is.
    auto* raw = impl.get();
    auto handler = [raw](httplib::Request const& request, httplib::Response& response) { raw->answer(request, response); };
    impl->server->Get(".*", handler);
    impl->server->Post(".*", handler);
    impl->server->Put(".*", handler);
    impl->server->Delete(".*", handler);
    impl->server->Patch(".*", handler);
    // Runs ahead of the method handlers, which have none for CONNECT; it is recorded here and
    // refused without using up a script.
    impl->server->set_pre_routing_handler([raw](httplib::Request const& request, httplib::Response& response) {
        if (request.method != "CONNECT")
            return httplib::Server::HandlerResponse::Unhandled;
        raw->record(request);
        response.status = 502;
        return httplib::Server::HandlerResponse::Handled;
    });

    // Binding before the thread starts makes the port known here and lets a failure throw with no
    // thread to join.
    impl->port = impl->server->bind_to_any_port(options.bind_address);
    if (impl->port <= 0)
        throw std::runtime_error("fake context service: cannot bind " + options.bind_address);
    impl->listener = std::thread([raw] { raw->server->listen_after_bind(); });
    // stop() only reaches a server that runs; until then it would be lost.
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!impl->server->is_running()) {
        if (std::chrono::steady_clock::now() > deadline) {
            impl->stop();
            throw std::runtime_error("fake context service: the server did not start");
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return std::unique_ptr<FakeContextService>(new FakeContextService(std::move(impl)));
}

int FakeContextService::port() const { return m_impl->port; }

// A name with a colon is taken for IPv6, so ::1 becomes [::1] and one already in brackets is kept.
// The host must therefore come without a port.
std::string FakeContextService::base_url(std::string_view host) const
{
    std::string name = host.empty() ? m_impl->address : std::string(host);
    if (name.find(':') != std::string::npos && name.front() != '[')
        name = "[" + name + "]";
    return std::string(m_impl->tls ? "https://" : "http://") + name + ":" + std::to_string(m_impl->port);
}

void FakeContextService::script(std::string path, ScriptedAnswer answer)
{
    std::lock_guard lock(m_impl->mutex);
    m_impl->scripts[std::move(path)].push_back(std::move(answer));
}

void FakeContextService::set_default(ScriptedAnswer answer)
{
    std::lock_guard lock(m_impl->mutex);
    m_impl->default_answer = std::move(answer);
}

std::vector<RecordedRequest> FakeContextService::requests() const
{
    std::lock_guard lock(m_impl->mutex);
    return m_impl->requests;
}

// Requests recorded before the call count too, so it may return at once; a count of 0 is met
// straight away.
bool FakeContextService::wait_for_requests_to(std::string_view path, std::size_t count) const
{
    std::unique_lock lock(m_impl->mutex);
    return m_impl->requests_changed.wait_for(lock, std::chrono::seconds(30), [&] {
        return static_cast<std::size_t>(std::count_if(m_impl->requests.begin(), m_impl->requests.end(),
                   [&](RecordedRequest const& request) { return request.path == path; }))
            >= count;
    });
}

std::vector<RecordedRequest> FakeContextService::requests_to(std::string_view path) const
{
    std::vector<RecordedRequest> matching;
    for (auto& request : requests()) {
        if (request.path == path)
            matching.push_back(std::move(request));
    }
    return matching;
}

}
