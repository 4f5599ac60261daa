#pragma once

namespace orvalt::host {

// The program: builds the application in its fixed start-up order, runs the
// window's event loop and ends the process with the loop's exit code (101
// when start-up fails). Never returns.
[[noreturn]] void run();

}
