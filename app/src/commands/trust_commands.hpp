#pragma once

// The trusted-folder commands of the window thread. Each answers JSON text,
// or throws the argument error of a missing or wrong-typed `dir`.

#include <string>

#include "orvalt/core/json_text.hpp"
#include "orvalt/trust/trusted_dirs.hpp"

namespace orvalt::commands {

std::string trust_directory(json::Value const& args, trust::TrustedDirs&);    // null
std::string get_trusted_dirs(trust::TrustedDirs const&);                      // list of texts
std::string remove_trusted_dir(json::Value const& args, trust::TrustedDirs&); // null

}
