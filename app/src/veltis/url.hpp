#pragma once

// URLs as a browser reads them (the WHATWG URL Standard), as far as the
// context-service client needs them: the parts of an absolute URL, with the
// host normalised the way the standard does it. The client decides which
// hosts are local on this parse and hands the very same parts to libcurl, so
// the check and the connection can never disagree about the host.
//
// libcurl's own URL parser (curl_url) is not used to read the text: the
// libcurl 7.88 of our platform reads a back-slash before "@" as user name,
// refuses an "@" inside the user name, white space, back-slashes and missing
// slashes after the scheme, keeps the case of a host and the trailing dot of
// an IPv4 address, takes out-of-range numbers and zone ids as hosts, and turns
// a non-ASCII host into punycode only under a UTF-8 locale. Each of these
// would move a host across the local/remote line or connect elsewhere.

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

// The same judgement on a parse already made, for a caller that connects
// with that parse and must judge exactly the host it connects to.
bool is_local_host(ParsedUrl const& url);

}
