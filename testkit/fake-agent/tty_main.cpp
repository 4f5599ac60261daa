// A fake agent that knows only its terminal mode. The usage probe starts the
// agent with no arguments, so this program cannot be told its mode on the
// command line.
#include "tty_mode.hpp"

int main(int argc, char** argv)
{
    return run_tty_mode(argc, argv);
}
