#pragma once

// Opening a pseudo-terminal and starting a program in it; the mechanics
// behind PseudoTerminal::start.

#include <string>

#include <sys/types.h>

#include "orvalt/platform/pseudo_terminal.hpp"
#include "orvalt/platform/unique_fd.hpp"

namespace orvalt::platform::detail {

struct SpawnedTerminal {
    UniqueFd master;
    pid_t pid;
};

// Throws Error with the texts that PseudoTerminal::start promises.
SpawnedTerminal spawn_in_terminal(PseudoTerminal::Options const&);

// strerror's text for `error_number`, safe to call from any thread.
std::string system_error_text(int error_number);

}
