/*
 * Turns the trusted-folder calls into operations on the TrustedDirs handed in and writes each
 * answer directly as JSON text.
 */
#include "trust_commands.hpp"

#include "orvalt/core/command_args.hpp"

namespace orvalt::commands {

std::string trust_directory(CommandArgs const& args, trust::TrustedDirs& dirs)
{
    dirs.add(args.text("dir"));
    return "null";
}

std::string get_trusted_dirs(trust::TrustedDirs const& dirs)
{
    // With /a and /b stored the answer is ["/a","/b"]; with nothing stored it is [].
    std::string out = "[";
    bool first = true;
    for (auto const& folder : dirs.list()) {
        if (!first)
            out += ',';
        first = false;
        json::append_string(out, folder);
    }
    out += ']';
    return out;
}

std::string remove_trusted_dir(CommandArgs const& args, trust::TrustedDirs& dirs)
{
    dirs.remove(args.text("dir"));
    return "null";
}

}
