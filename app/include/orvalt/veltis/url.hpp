#pragma once

// URLs as a browser reads them (the WHATWG URL Standard), as far as the
// context-service client needs them: the parts of an absolute URL, with the
// host normalised the way the standard does it. The client decides which
// hosts are local on this parse and hands the very same parts to libcurl, so
// the check and the connection can never disagree about the host.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace orvalt::veltis {

struct ParsedUrl {
    // clang-format off
    enum class HostKind { None, Domain, Ipv4, Ipv6, Opaque, Empty };
    // clang-format on

    std::string scheme;   // lower case, without ":"
    std::string username; // percent-encoded
    std::string password; // percent-encoded
    HostKind host_kind { HostKind::None };
    // A domain in lower case ASCII, an IPv4 address in dotted decimal, an
    // IPv6 address in its compressed form inside square brackets.
    std::string host;
    std::optional<std::uint16_t> port; // absent also when it is the scheme's default
    std::string path;                  // percent-encoded, "/" for an empty special path
    std::optional<std::string> query;  // without "?"
    std::optional<std::string> fragment;

    bool is_special() const;
};

// Parses an absolute URL; nullopt when the standard's parser fails.
std::optional<ParsedUrl> parse_url(std::string_view text);

// True when `url` parses and its host is exactly "localhost", "127.0.0.1" or
// "[::1]" after normalisation. Never fails.
bool is_local_host(std::string_view url);

}
