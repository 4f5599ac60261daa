/*
 * Runs classify_file over a table of paths, each once with forward and once with back slashes, and
 * expects the same type both times. The table is also the record of precedence: build names and
 * scripts are matched first, then the extension, and whatever is left is Other.
 */
#include <algorithm>

#include <gtest/gtest.h>

#include "orvalt/records/parser.hpp"

using namespace orvalt;

TEST(ClassifyFile, FirstMatchingRuleGivesTheType)
{
    struct Case {
        std::string_view path;
        FileType type;
    };
    // `deploy/dockerfile.json` is Build although `.json` alone means Config. `Makefile` is matched
    // against the whole path, so `C:/repo/Makefile` falls through to Other. Extensions are not
    // matched by prefix: `a.c` is Code and `a.cs` is not. A dot in a folder name, as in
    // `C:/my.project/readme`, yields no known extension.
    Case const cases[] = {
        // Build files come first, whatever their extension.
        { "Gemfile.lock", FileType::Build },
        { "yarn.lock", FileType::Build },
        { "docker/Dockerfile.dev", FileType::Build },
        { "deploy/dockerfile.json", FileType::Build },
        { "C:/repo/.github/workflows/ci.yml", FileType::Build },
        { "Makefile", FileType::Build },
        { "MAKEFILE", FileType::Build },
        { "C:/repo/Makefile", FileType::Other },
        { "GNUmakefile", FileType::Other },
        { "Scripts/Build.PS1", FileType::Build },
        { "run.sh", FileType::Build },
        { "tools/setup.bash", FileType::Build },
        { "make.bat", FileType::Build },
        { "docker-compose.yml", FileType::Config },
        // Extensions, compared whole after lower-casing.
        { "src/main.rs", FileType::Code },
        { "src/App.VUE", FileType::Code },
        { "lib/x.cc", FileType::Code },
        { "web/Button.svelte", FileType::Code },
        { "a.c", FileType::Code },
        { "a.cs", FileType::Other },
        { "package-lock.json", FileType::Config },
        { ".env", FileType::Config },
        { "settings.conf", FileType::Config },
        { "docs/guide.mdx", FileType::Markup },
        { "api/schema.graphql", FileType::Markup },
        { "ΟΔΟΣ.MD", FileType::Markup },
        { "theme.scss", FileType::Style },
        { "schema.SQL", FileType::Data },
        { "cache.sqlite", FileType::Data },
        // Everything else.
        { "notes.txt", FileType::Other },
        { "archive.tar.gz", FileType::Other },
        { "README", FileType::Other },
        { "C:/my.project/readme", FileType::Other },
        { "trailing.", FileType::Other },
        { "", FileType::Other },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.path);
        EXPECT_EQ(classify_file(c.path), c.type);
        // Folder separators play no part, so back slashes classify alike.
        std::string back_slashed(c.path);
        // This matters for rules that span folders: the workflow file under `.github` must be
        // recognised with either separator.
        std::replace(back_slashed.begin(), back_slashed.end(), '/', '\\');
        EXPECT_EQ(classify_file(back_slashed), c.type) << back_slashed;
    }
}
