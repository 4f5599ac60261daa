#pragma once

// The HTTP client of one exchange with the context service, on libcurl. A
// client is built for one operation (a health check, a context query, an
// upload, a retry pass) and dropped when it ends; nothing is shared between
// operations. Requests block the calling thread: run them on the blocking
// pool.

#include <cstdint>
#include <memory>
#include <stop_token>
#include <string>
#include <string_view>

#include "orvalt/veltis/target.hpp"

namespace orvalt::veltis {

inline constexpr std::string_view HEALTH_PATH = "/health";
inline constexpr std::string_view CONTEXT_QUERY_PATH = "/context/query";
inline constexpr std::string_view SESSION_PROCESS_PATH = "/session/process";

// The base URL with every trailing "/" removed, followed by `path`.
std::string endpoint_url(std::string_view base_url, std::string_view path);

// Once in main, before any other thread starts: SIGPIPE ignored so that a
// TLS write on a reset socket cannot end the program. libcurl's own global
// set-up is made by the first client.
void init_http_globals();

struct HttpResult {
    long status { 0 }; // the final answer's status; 0 when no whole head arrived
    std::string body;  // read only when asked for, and only after a 2xx head
    std::string error; // why the exchange failed; empty when it completed as asked
    bool delivered() const { return error.empty() && status >= 200 && status <= 299; }
};

// Whether a request waits for the answer's body (the context query) or is
// done with the head (health, upload): a slow or huge body then cannot turn
// a 2xx head into a failure.
// clang-format off
enum class ReadBody { No, Yes };
// clang-format on

class VeltisClient {
public:
    // The client for a service at `base_url`: a total time-out per request of
    // `timeout_secs` (0 fails every request at once) and, exactly when
    // `is_local_host(base_url)`, any server certificate accepted. Never fails.
    static VeltisClient build(std::string_view base_url, std::uint64_t timeout_secs);

    VeltisClient(VeltisClient&&) noexcept;
    VeltisClient& operator=(VeltisClient&&) noexcept;
    ~VeltisClient();

    // `url` is a whole endpoint address; redirects are never followed.
    HttpResult get(std::string_view url, ReadBody);
    // Sends `body` with "Content-Type: application/json". A stop requested
    // through `stop` gives the exchange up within about a second, as a
    // failure.
    HttpResult post_json(std::string_view url, std::string_view body, ReadBody, std::stop_token stop = {});

    std::uint64_t timeout_secs() const;
    bool accepts_any_certificate() const;

private:
    struct Impl;
    explicit VeltisClient(std::unique_ptr<Impl>);
    std::unique_ptr<Impl> m_impl;
};

// The client of a run's exchange: the target's base URL and time-out.
VeltisClient build_veltis_client(VeltisTarget const&);

}
