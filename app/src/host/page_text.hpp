#pragma once

#include <string>

namespace orvalt::host {

// JavaScriptCore and GVariant take text as UTF-8 without NUL: text of any
// other shape would reach the page empty, or not at all (g_variant_new_string
// answers a critical and no value). Invalid bytes and NULs become U+FFFD.
std::string page_text(std::string text);

}
