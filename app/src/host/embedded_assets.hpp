#pragma once

// The built page, embedded in the program Brotli-compressed, and the lookup
// that serves it at the app's own origin.

#include <cstddef>
#include <span>
#include <string>
#include <string_view>

namespace orvalt::host {

struct EmbeddedAsset {
    std::string_view path;         // request path, e.g. "/index.html"
    std::string_view content_type; // "text/html", "text/css" or "text/javascript"
    unsigned char const* data;     // Brotli-compressed bytes
    std::size_t size;
    std::size_t plain_size;
};

// The table made by the build from web/dist.
std::span<EmbeddedAsset const> embedded_assets();

struct ServedAsset {
    std::string path; // the table entry that answered
    std::string content_type;
    std::string body; // decompressed
};

// Answers a request path from `table`: a trailing "/" is dropped, the path is
// percent-decoded, an empty path stands for "/index.html"; then the path, the
// path + ".html", the path + "/index.html" and last "/index.html" are tried.
// Never fails while the table holds "/index.html" (throws otherwise, or when
// an entry does not decompress: both are build faults).
ServedAsset serve_asset(std::span<EmbeddedAsset const> table, std::string_view request_path);

inline ServedAsset serve_asset(std::string_view request_path)
{
    return serve_asset(embedded_assets(), request_path);
}

std::string brotli_decompress(unsigned char const* data, std::size_t size, std::size_t plain_size);

}
