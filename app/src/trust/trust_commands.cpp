/*
 * Turns command arguments into calls on TrustedDirs and answers in JSON text: the two changing
 * commands return null, the listing an array.
 */
#include "orvalt/trust/trust_commands.hpp"

#include "orvalt/command_args.hpp"

namespace orvalt::trust {

std::string trust_directory(json::Value const& args, TrustedDirs& dirs)
{
    dirs.add(CommandArgs("trust_directory", args).text("dir"));
    return "null";
}

std::string get_trusted_dirs(TrustedDirs const& dirs)
{
    // No folders gives [], and two give one comma between them.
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

std::string remove_trusted_dir(json::Value const& args, TrustedDirs& dirs)
{
    dirs.remove(CommandArgs("remove_trusted_dir", args).text("dir"));
    return "null";
}

}
