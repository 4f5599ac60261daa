#pragma once

// The trusted-folder commands of the window thread. Each answers JSON text,
// or throws the argument error of a missing or wrong-typed `dir`.

#include <string>

#include "orvalt/json_text.hpp"
#include "orvalt/trust/trusted_dirs.hpp"

namespace orvalt::trust {

std::string trust_directory(json::Value const& args, TrustedDirs&);    // null
std::string get_trusted_dirs(TrustedDirs const&);                      // list of texts
std::string remove_trusted_dir(json::Value const& args, TrustedDirs&); // null

}
