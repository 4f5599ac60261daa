#pragma once

// The trusted-folder commands of the window thread. Each answers JSON text,
// or throws the argument error of a missing or wrong-typed `dir`.

#include <string>

#include "orvalt/core/command_args.hpp"
#include "orvalt/trust/trusted_dirs.hpp"

namespace orvalt::commands {

std::string trust_directory(CommandArgs const& args, trust::TrustedDirs&);    // null
std::string get_trusted_dirs(trust::TrustedDirs const&);                      // list of texts
std::string remove_trusted_dir(CommandArgs const& args, trust::TrustedDirs&); // null

}
