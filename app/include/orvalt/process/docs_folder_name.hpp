#pragma once

// The documents folder inside a working folder: the runner makes it and
// hands it to the agent, the commands copy the user's attachments into it
// and read the hand-off files other tools leave there.

#include <string_view>

namespace orvalt::process {

inline constexpr std::string_view DOCS_FOLDER_NAME = ".orvaltdocs";

}
