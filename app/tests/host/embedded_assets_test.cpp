/*
 * Checks how a request path finds its embedded file and that what was embedded is intact. The
 * lookup test compresses a small table with Brotli and hands it to serve_asset, while the built
 * page goes through the overload that takes only a path. There the text of index.html is kept
 * during the first pass, because the second searches it for the other assets' paths.
 */
#include <gtest/gtest.h>

#include <brotli/encode.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "bridge_script.hpp"
#include "embedded_assets.hpp"

using orvalt::host::EmbeddedAsset;
using orvalt::host::serve_asset;

namespace {

// A small table of our own, so the lookup rules are tested apart from
// whatever the page build happens to emit.
struct FixtureTable {
    std::vector<std::pair<std::string, std::string>> files;
    std::vector<std::string> packed;
    // Data pointers here lead into packed, so the fixture must outlive their use, and a copy of it
    // would still point into the original's buffers.
    std::vector<EmbeddedAsset> assets;

    explicit FixtureTable(std::vector<std::pair<std::string, std::string>> entries)
        : files(std::move(entries))
    {
        packed.reserve(files.size());
        for (auto const& [path, body] : files) {
            std::string out(BrotliEncoderMaxCompressedSize(body.size()) + 16, '\0');
            size_t size = out.size();
            BrotliEncoderCompress(5, BROTLI_DEFAULT_WINDOW, BROTLI_MODE_TEXT, body.size(),
                reinterpret_cast<uint8_t const*>(body.data()), &size, reinterpret_cast<uint8_t*>(out.data()));
            out.resize(size);
            packed.push_back(out);
        }
        // A loop of its own, because a short compressed string can sit inside its std::string
        // object: pointers are taken only once packed has stopped growing.
        for (size_t i = 0; i < files.size(); ++i) {
            auto const& path = files[i].first;
            // clang-format off
            std::string_view type = path.ends_with(".css") ? "text/css" : path.ends_with(".js") ? "text/javascript" : "text/html";
            // clang-format on
            assets.push_back({ path, type, reinterpret_cast<unsigned char const*>(packed[i].data()), packed[i].size(),
                files[i].second.size() });
        }
    }
};

}

TEST(EmbeddedAssets, LookupRulesAndFallbackToThePage)
{
    FixtureTable fixture({
        { "/index.html", "<html>page</html>" },
        { "/assets/index-abc.js", "console.log(1)" },
        { "/assets/index-abc.css", "body{}" },
        { "/help.html", "help" },
        { "/docs/index.html", "docs" },
        { "/a b.js", "spaced" },
    });
    struct Case {
        std::string_view request;
        std::string_view path;
        std::string_view type;
    };
    // "/help" gains ".html", "/docs" and "/docs/" both lead to the folder's index.html, and
    // "/a%20b.js" is decoded to a name with a space. Unknown names and broken escapes such as
    // "/%zz" get the page, so a missing script comes back as text/html.
    Case const cases[] = {
        { "", "/index.html", "text/html" },
        { "/", "/index.html", "text/html" },
        { "/index.html", "/index.html", "text/html" },
        { "/assets/index-abc.js", "/assets/index-abc.js", "text/javascript" },
        { "/assets/index-abc.css", "/assets/index-abc.css", "text/css" },
        { "/assets/unknown.js", "/index.html", "text/html" },
        { "/nope", "/index.html", "text/html" },
        { "/help", "/help.html", "text/html" },
        { "/docs", "/docs/index.html", "text/html" },
        { "/docs/", "/docs/index.html", "text/html" },
        { "/a%20b.js", "/a b.js", "text/javascript" },
        { "/%zz", "/index.html", "text/html" },
        { "/%", "/index.html", "text/html" },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(std::string(c.request));
        auto served = serve_asset(fixture.assets, c.request);
        EXPECT_EQ(served.path, c.path);
        EXPECT_EQ(served.content_type, c.type);
    }
    EXPECT_EQ(serve_asset(fixture.assets, "/assets/index-abc.js").body, "console.log(1)");
}

TEST(EmbeddedAssets, TheBuiltPageIsThreeFilesThatAllDecompress)
{
    auto table = orvalt::host::embedded_assets();
    ASSERT_EQ(table.size(), 3u);
    std::string page;
    size_t plain = 0, packed = 0;
    for (auto const& asset : table) {
        SCOPED_TRACE(std::string(asset.path));
        auto served = serve_asset(asset.path);
        // A path the lookup missed would come back as "/index.html", so this catches a silent
        // fallback.
        EXPECT_EQ(served.path, asset.path);
        EXPECT_EQ(served.body.size(), asset.plain_size);
        plain += asset.plain_size;
        packed += asset.size;
        if (asset.path == "/index.html")
            page = served.body;
    }
    // The page refers to exactly the script and the style sheet of the table.
    for (auto const& asset : table) {
        if (asset.path != "/index.html") {
            EXPECT_NE(page.find(std::string(asset.path)), std::string::npos) << asset.path;
        }
    }
    EXPECT_NE(page.find("id=\"orvalt-splash\""), std::string::npos);
    EXPECT_NE(page.find("href=\"data:,\""), std::string::npos);
    // Summed over the table: 1000 plain bytes allow at most 499 packed ones.
    EXPECT_LT(packed * 2, plain);
}

namespace orvalt::host {
// Without extern, a const array at namespace scope would be local to this file and need its
// initializer here.
extern char const AWKWARD_SCRIPT[];
}

// A script reaches WebKit as the text of its file, byte for byte: quotes,
// back-slashes, tabs, what would be trigraphs, digits after an escaped byte,
// text beyond ASCII and a last line without its newline.
TEST(EmbeddedAssets, AScriptIsEmbeddedAsItsFileStands)
{
    struct Case {
        char const* file;
        char const* embedded;
    };
    for (auto const& c : { Case { AWKWARD_SCRIPT_FILE, orvalt::host::AWKWARD_SCRIPT },
             Case { BRIDGE_SCRIPT_FILE, orvalt::host::BRIDGE_SCRIPT } }) {
        SCOPED_TRACE(c.file);
        std::ifstream in(c.file, std::ios::binary);
        ASSERT_TRUE(in);
        std::ostringstream text;
        text << in.rdbuf();
        // The embedded text is read up to its first NUL, so a NUL inside a script would cut it
        // short and fail the comparison.
        EXPECT_EQ(std::string(c.embedded), text.str());
    }
}
