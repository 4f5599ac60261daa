#pragma once

// Opening a pseudo-terminal and starting a program in it; the mechanics
// behind PseudoTerminal::start.

#include <sys/types.h>

#include "orvalt/platform/pseudo_terminal.hpp"
#include "orvalt/core/unique_fd.hpp"

namespace orvalt::platform::detail {

struct SpawnedTerminal {
    core::UniqueFd master;
    pid_t pid;
};

// Throws Error with the texts that PseudoTerminal::start promises.
SpawnedTerminal spawn_in_terminal(PseudoTerminal::Options const&);

}
