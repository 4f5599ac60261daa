/*
 * Finds the table entry for a request path and unpacks it afresh on each call, with nothing
 * cached. The entry is settled first, so only that one is decompressed. Failure in either step is
 * a std::runtime_error, which the scheme handler turns into a failed request.
 */
#include "embedded_assets.hpp"

#include <brotli/decode.h>

#include <optional>
#include <stdexcept>

#include "orvalt/core/hex_text.hpp"

namespace orvalt::host {

std::string brotli_decompress(unsigned char const* data, std::size_t size, std::size_t plain_size)
{
    std::string out(plain_size, '\0');
    // Goes in as the buffer's room and comes back as the bytes written: a longer stream fails to
    // decode, a shorter one fails the comparison.
    size_t decoded = out.size();
    auto result = BrotliDecoderDecompress(size, data, &decoded, reinterpret_cast<uint8_t*>(out.data()));
    if (result != BROTLI_DECODER_RESULT_SUCCESS || decoded != plain_size)
        throw std::runtime_error("embedded asset does not decompress");
    return out;
}

static EmbeddedAsset const* find(std::span<EmbeddedAsset const> table, std::string_view path)
{
    for (auto const& asset : table) {
        if (asset.path == path)
            return &asset;
    }
    return nullptr;
}

ServedAsset serve_asset(std::span<EmbeddedAsset const> table, std::string_view request_path)
{
    std::string_view trimmed = request_path;
    if (!trimmed.empty() && trimmed.back() == '/')
        trimmed.remove_suffix(1);
    std::string path = percent_decode(trimmed);
    if (path.empty())
        path = "/index.html";

    EmbeddedAsset const* asset = nullptr;
    // "/docs/" tries "/docs", "/docs.html", "/docs/index.html", then "/index.html", so an unknown
    // path gets the start page.
    for (auto const& candidate : { path, path + ".html", path + "/index.html", std::string("/index.html") }) {
        if ((asset = find(table, candidate)))
            break;
    }
    if (!asset)
        throw std::runtime_error("the embedded page has no /index.html");
    return { std::string(asset->path), std::string(asset->content_type),
        brotli_decompress(asset->data, asset->size, asset->plain_size) };
}

}
