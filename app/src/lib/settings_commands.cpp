// The settings commands and the search for the agent program.

#include "lib/command_bodies.hpp"
#include "orvalt/settings/claude_binary.hpp"
#include "orvalt/settings/settings.hpp"

namespace orvalt::commands::bodies {

Task get_settings(Services&, json::Value)
{
    // May write the settings file: the first profile for an agent found on
    // this machine is saved at once.
    co_return settings::load_settings_with_default_profile().to_json();
}

Task save_settings_cmd(Services&, json::Value args)
{
    // The record replaces the stored one whole; nothing is merged.
    settings::save_settings(settings::Settings::from_command_arg(args));
    co_return std::string(NULL_ANSWER);
}

Task detect_claude(Services&, json::Value)
{
    auto binary = settings::find_claude_binary();
    if (!binary)
        co_return std::string(NULL_ANSWER);
    co_return path_answer(*binary);
}

}
