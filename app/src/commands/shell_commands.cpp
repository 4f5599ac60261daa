#include "command_bodies.hpp"

#include "orvalt/core/command_args.hpp"
#include "orvalt/core/error.hpp"

namespace orvalt::commands::bodies {

// By value like every body: the table holds one signature for all.
std::string open_url(Services& services, CommandArgs args) // NOLINT(performance-unnecessary-value-param)
{
    auto url = args.text("url");
    // Only web addresses, exactly as typed: another scheme could start a
    // local program through the desktop's handlers.
    if (!url.starts_with("https://") && !url.starts_with("http://"))
        throw Error("URI scheme non consentito: " + url);
    if (!services.links)
        throw Error("no handler for web addresses is available");
    services.links->open(url);
    return "null";
}

}
