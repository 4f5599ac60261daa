// The settings commands and the search for the agent program.

#include "command_bodies.hpp"
#include "orvalt/core/command_args.hpp"
#include "orvalt/settings/claude_binary.hpp"
#include "orvalt/settings/settings.hpp"

namespace orvalt::commands::bodies {

Task get_settings(Services&, CommandArgs)
{
    // May write the settings file: the first profile for an agent found on
    // this machine is saved at once.
    co_return settings::load_settings_with_default_profile().to_json();
}

Task save_settings_cmd(Services&, CommandArgs args)
{
    // The record replaces the stored one whole; nothing is merged.
    auto record = args.record("settings", [](json::Value const& value) {
        return settings::Settings::from_json(value);
    });
    settings::save_settings(record);
    co_return std::string(NULL_ANSWER);
}

Task detect_claude(Services&, CommandArgs)
{
    auto binary = settings::find_claude_binary();
    if (!binary)
        co_return std::string(NULL_ANSWER);
    co_return path_answer(*binary);
}

}
