#include "host/embedded_assets.hpp"

#include <brotli/decode.h>

#include <optional>
#include <stdexcept>

namespace orvalt::host {

static int hex_value(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

// A '%' not followed by two hex digits is kept as it stands.
std::string percent_decode(std::string_view text)
{
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '%' && i + 2 < text.size()) {
            int high = hex_value(text[i + 1]);
            int low = hex_value(text[i + 2]);
            if (high >= 0 && low >= 0) {
                out += static_cast<char>(high * 16 + low);
                i += 2;
                continue;
            }
        }
        out += text[i];
    }
    return out;
}

std::string brotli_decompress(unsigned char const* data, std::size_t size, std::size_t plain_size)
{
    std::string out(plain_size, '\0');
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
