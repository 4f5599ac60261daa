#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace orvalt::host {

// JavaScriptCore and GVariant take text as UTF-8 without NUL: text of any
// other shape would reach the page empty, or not at all (g_variant_new_string
// answers a critical and no value). Invalid bytes and NULs become U+FFFD.
std::string page_text(std::string text);

}

namespace orvalt::host {

// Where the part of `text` that starts at `from` and holds at most `most`
// bytes ends: never inside a character, so that each part is UTF-8 of its
// own, and never at `from` while text is left, so that parts always advance
// (a single character longer than `most` makes a part of its own).
std::size_t part_end(std::string_view text, std::size_t from, std::size_t most);

}
