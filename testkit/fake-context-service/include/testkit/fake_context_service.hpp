#pragma once

// A stand-in for the Veltis context service on loopback: HTTP/1.1, plain or
// TLS with a self-signed certificate made at start, on an ephemeral port. It
// answers each path from a FIFO of scripted answers (then a default answer)
// and records every request it receives. It also serves as a recording
// proxy: an absolute-form request is answered like any other, and CONNECT is
// recorded and refused.

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace testkit {

using HeaderList = std::vector<std::pair<std::string, std::string>>;

struct RecordedRequest {
    std::string method;
    std::string target; // as sent: "/health", "http://host:port/health", "host:port"
    std::string path;   // the target without its query
    HeaderList headers; // by name, case-insensitively ordered; names as sent
    std::string body;

    std::optional<std::string> header(std::string_view name) const; // case-insensitive
};

struct ScriptedAnswer {
    enum class Kind {
        Answer,      // the status, headers and body, after `delay`
        Hang,        // accepts the request and never answers
        CutBody,     // announces twice the body's length, sends the body, closes
        EndlessBody, // 2xx head, then white space without end
        SlowBody,    // the status and headers at once, then a body that never comes
    };

    Kind kind { Kind::Answer };
    int status { 200 };
    std::string body;
    std::string content_type { "application/json" };
    HeaderList headers;
    std::chrono::milliseconds delay { 0 };

    static ScriptedAnswer with_status(int status, std::string body = {});
    static ScriptedAnswer of_kind(Kind, int status = 200, std::string body = {});
};

class FakeContextService {
public:
    struct Options {
        bool tls = false;
        std::string bind_address = "127.0.0.1";
    };

    // Throws std::runtime_error when the address cannot be bound.
    static std::unique_ptr<FakeContextService> start(Options const&);
    static std::unique_ptr<FakeContextService> start() { return start(Options {}); }
    ~FakeContextService(); // stops, releasing every waiting answer

    int port() const;
    // "http://127.0.0.1:{port}" (or https), with `host` in place of the
    // bound address when given.
    std::string base_url(std::string_view host = {}) const;

    // Queues `answer` for the next request to `path` (the request's path).
    void script(std::string path, ScriptedAnswer answer);
    // The answer when a path's queue is empty; 200 with an empty body at first.
    void set_default(ScriptedAnswer);

    std::vector<RecordedRequest> requests() const;
    std::vector<RecordedRequest> requests_to(std::string_view path) const;
    // Waits until `count` requests to `path` have come; false when they have
    // not within a bound that only keeps a broken test from hanging.
    bool wait_for_requests_to(std::string_view path, std::size_t count = 1) const;

    FakeContextService(FakeContextService const&) = delete;
    FakeContextService& operator=(FakeContextService const&) = delete;

    struct Impl;

private:
    explicit FakeContextService(std::unique_ptr<Impl>);
    std::unique_ptr<Impl> m_impl;
};

}
