#pragma once

// The tasks between a command and the process runner: a run_orvalt turn
// (with its context query for a new session) and a send_control
// continuation. Both are started as independent tasks and never fail.

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <boost/asio/awaitable.hpp>

#include "orvalt/process/active_sessions.hpp"
#include "orvalt/runtime/app.hpp"
#include "orvalt/core/uuid.hpp"
#include "orvalt/veltis/target.hpp"

namespace orvalt::commands {

struct RunInputs {
    runtime::AppHandle app;
    std::string session_text; // the id as run_orvalt answered it
    std::string prompt;       // as the user typed it, before the wrapper
    std::vector<std::string> args;
    std::string binary;
    std::string project_id;
    std::optional<std::string> working_dir;
    std::optional<std::string> config_dir;
    std::optional<std::string> title; // not yet cleaned
    std::vector<std::string> attachments;
    std::optional<veltis::VeltisTarget> veltis_target;
    std::shared_ptr<process::ActiveSessions> sessions;
    process::PendingRun pending;
    Uuid session_id;
    bool resume { false };
    bool skip_permissions { true };
};

boost::asio::awaitable<void> run_session_task(RunInputs);

struct ControlInputs {
    runtime::AppHandle app;
    std::string session_text; // as received
    std::string message;
    std::string binary;
    std::optional<std::string> working_dir;
    std::optional<std::string> config_dir;
    std::optional<veltis::VeltisTarget> veltis_target;
    std::shared_ptr<process::ActiveSessions> sessions;
    process::PendingRun pending;
    Uuid session_id;
};

boost::asio::awaitable<void> continue_session_task(ControlInputs);

}
