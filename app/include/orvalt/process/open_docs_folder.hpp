#pragma once

// Opening the documents folder of a working folder, the one way every user
// of it takes. A cloned repository can ship `.orvaltdocs` as a link to any
// folder of the user's; writing, listing or reading through it, or handing
// it to the agent, would reach files the user never offered. So the folder
// is only ever used as itself, through a descriptor, never through a link.

#include <string>
#include <string_view>

#include "orvalt/core/error.hpp"
#include "orvalt/core/unique_fd.hpp"
#include "orvalt/process/docs_folder_name.hpp"

namespace orvalt::process {

inline constexpr std::string_view DOCS_FOLDER_IS_LINK = "the documents folder is a link";

// The documents folder is a symbolic link, dangling or not.
class DocsFolderIsLink : public Error {
public:
    DocsFolderIsLink()
        : Error(std::string(DOCS_FOLDER_IS_LINK))
    {
    }
};

enum class CreateFolder {
    Yes, // made when missing, with every missing folder above it
    No,
};

// The documents folder of `working_dir` (used as it stands, links in the
// working folder's own path followed), opened as a folder for use relative
// to the descriptor. Throws DocsFolderIsLink, or Error with the operating
// system's text (os_error_text). Blocks on the file system; any thread.
core::UniqueFd open_docs_folder(std::string_view working_dir, CreateFolder);

}
