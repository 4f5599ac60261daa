#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "orvalt/process/active_sessions.hpp"
#include "orvalt/runtime/app.hpp"
#include "orvalt/core/uuid.hpp"
#include "orvalt/veltis/target.hpp"

namespace orvalt::process {

// The inputs of one run of the agent, consumed once by run_agent_process.
struct RunRequest {
    runtime::AppHandle app;
    std::shared_ptr<ActiveSessions> sessions;
    // The run as registered by its command before it answered; a stop
    // requested while the run is prepared keeps its agent from starting.
    PendingRun pending;
    Uuid session_id;
    // The id as the run's command answered (run_orvalt) or received it
    // (send_control): every event of the run names its session by this
    // text, which is what the page compares. Empty: the canonical form.
    std::string session_text;
    std::string project_id;        // for a new session's row only
    std::string binary;            // a path or a bare program name, as configured
    std::vector<std::string> args; // the agent's own arguments, ending with the prompt
    std::optional<std::string> config_dir;
    std::optional<std::string> working_dir;
    bool resume { false };
    bool skip_permissions { false };
    std::optional<std::string> command;
    std::optional<std::string> title;
    std::vector<std::string> attachments;
    std::optional<veltis::VeltisTarget> veltis_target;
};

}
