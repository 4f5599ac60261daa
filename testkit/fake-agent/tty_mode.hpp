#pragma once

// The fake agent's terminal mode: it behaves like the agent's interactive
// screen in a terminal, for the usage probe's tests.
//
// It sets its terminal to raw mode and draws with the escapes a terminal
// program uses (titles, cursor moves in place of blanks, colours, redraws,
// carriage returns). It waits for "/usage" and a carriage return, then draws
// a usage screen and stays until it is killed or its terminal goes away.
//
// FAKE_TUI_MODE is a comma-separated list of:
//   trust             ask "Do you trust the files in this folder?" first and
//                     wait for the answer's carriage return
//   joined            headings drawn with cursor moves in place of their blanks
//   startup_usage     draw a usage screen (other figures) while starting up
//   silent            draw nothing after "/usage"
//   exit_at_once      exit before drawing anything
//   exit_after_usage  exit right after reading "/usage" and its return
//   spinner           redraw a spinner every FAKE_TUI_SPINNER_MS (50) forever
//   ignore_hup        ignore SIGHUP and SIGTERM and outlive the terminal
// FAKE_CLAUDE_RECORD names a file that receives "key=value" lines (pid, argc,
// cwd, CLAUDE_CONFIG_DIR, TERM, rows, columns); every byte typed is appended
// to the same name plus ".input".

int run_tty_mode(int argc, char** argv);
