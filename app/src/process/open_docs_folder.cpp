#include "orvalt/process/open_docs_folder.hpp"

#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>
#include <filesystem>
#include <system_error>

#include "orvalt/core/os_error.hpp"

namespace orvalt::process {

core::UniqueFd open_docs_folder(std::string_view working_dir, CreateFolder create)
{
    // The C calls stop at a NUL: the path would name another folder.
    if (working_dir.find('\0') != std::string_view::npos)
        throw os_error(EINVAL);
    auto folder = std::filesystem::path(std::string(working_dir)) / DOCS_FOLDER_NAME;
    if (create == CreateFolder::Yes) {
        std::error_code error;
        if (auto parent = folder.parent_path(); !parent.empty())
            std::filesystem::create_directories(parent, error);
        if (error)
            throw os_error(error);
        // mkdir never follows a link in the last step: a link there, dangling
        // or not, answers EEXIST and is judged by the open below.
        if (::mkdir(folder.c_str(), 0777) != 0 && errno != EEXIST)
            throw os_error(errno);
    }
    core::UniqueFd descriptor(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (!descriptor) {
        int error = errno;
        // Linux answers ELOOP for a link under O_NOFOLLOW; ENOTDIR is what
        // O_DIRECTORY answers first elsewhere.
        struct stat status { };
        if ((error == ELOOP || error == ENOTDIR) && ::lstat(folder.c_str(), &status) == 0 && S_ISLNK(status.st_mode))
            throw DocsFolderIsLink();
        throw os_error(error);
    }
    return descriptor;
}

}
