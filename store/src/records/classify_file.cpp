// The FileType of a path. The rules look at the lower-cased text as a whole:
// folder separators play no part, so forward and back slashes classify alike,
// and the extension is whatever follows the last "." anywhere in the path.

#include "orvalt/records/parser.hpp"

#include <array>
#include <span>

#include "orvalt/core/unicode.hpp"

namespace orvalt::inline records {

namespace {

constexpr std::string_view CODE_EXTENSIONS[] { "c", "h", "ts", "js", "rs", "py", "go", "rb", "cc", "kt", "tsx",
    "jsx", "mjs", "cjs", "php", "cpp", "hpp", "vue", "java", "swift", "svelte" };
constexpr std::string_view CONFIG_EXTENSIONS[] { "yml", "env", "ini", "cfg", "json", "toml", "yaml", "conf" };
constexpr std::string_view MARKUP_EXTENSIONS[] { "md", "mdx", "xml", "html", "proto", "cshtml", "graphql" };
constexpr std::string_view STYLE_EXTENSIONS[] { "css", "scss", "sass", "less" };
constexpr std::string_view DATA_EXTENSIONS[] { "db", "sql", "csv", "sqlite" };

struct ExtensionRule {
    FileType type;
    std::span<std::string_view const> extensions;
};

// Tried in this order after the build-file rules.
constexpr ExtensionRule EXTENSION_RULES[] {
    { FileType::Code, CODE_EXTENSIONS },
    { FileType::Config, CONFIG_EXTENSIONS },
    { FileType::Markup, MARKUP_EXTENSIONS },
    { FileType::Style, STYLE_EXTENSIONS },
    { FileType::Data, DATA_EXTENSIONS },
};

constexpr std::array<std::string_view, 4> SCRIPT_SUFFIXES { ".sh", ".bash", ".ps1", ".bat" };

bool is_build_file(std::string_view path)
{
    if (path.ends_with(".lock"))
        return true;
    if (path.find("dockerfile") != std::string_view::npos)
        return true;
    if (path.find(".github") != std::string_view::npos)
        return true;
    // Only a bare "makefile": a Makefile inside a folder is deliberately not
    // a build file by this rule.
    if (path == "makefile")
        return true;
    for (auto suffix : SCRIPT_SUFFIXES) {
        if (path.ends_with(suffix))
            return true;
    }
    return false;
}

}

FileType classify_file(std::string_view path)
{
    auto const lower = unicode::to_lower(path);
    std::string_view const text = lower;
    if (is_build_file(text))
        return FileType::Build;

    auto const dot = text.rfind('.');
    if (dot == std::string_view::npos)
        return FileType::Other;
    auto const extension = text.substr(dot + 1);
    for (auto const& rule : EXTENSION_RULES) {
        for (auto candidate : rule.extensions) {
            if (candidate == extension)
                return rule.type;
        }
    }
    return FileType::Other;
}

}
