#pragma once

// The agent's own arguments for a run_orvalt turn, and the context-service
// target of a run or continuation.

#include <optional>
#include <string>
#include <vector>

#include "orvalt/settings/settings.hpp"
#include "orvalt/veltis/target.hpp"

namespace orvalt::commands {

struct RunArgsOptions {
    std::string session_id; // the id text: new, or as received for a resumed run
    bool resume { false };
    std::optional<std::string> model;
    bool step_by_step { false };
    std::optional<std::string> profile_label;
    std::string prompt;
};

// "--session-id"/"--resume", the model, the protocol prompt, the profile's
// prompt file and language line, then the prompt (wrapped for a new
// session). Reads the profile's prompt file.
std::vector<std::string> build_run_args(RunArgsOptions const&, settings::Settings const&);

// The target of a run_orvalt run: none unless the service is enabled; the
// project's slug, or the project id itself when the project cannot be read.
std::optional<veltis::VeltisTarget> run_veltis_target(settings::Settings const&, std::string const& project_id);

// The target of a continuation: the settings, the session and its project
// must all be read, else there is none.
std::optional<veltis::VeltisTarget> control_veltis_target(std::string const& session_id);

}
