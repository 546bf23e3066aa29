#pragma once
// Whether standard output is a terminal that can show the live progress line, which redraws itself
// with ANSI escape sequences, and how wide it is. One backend per platform (terminal_posix.cpp,
// terminal_win32.cpp).

namespace zq::cli {

// Columns assumed when the terminal does not tell its width.
constexpr int kDefaultColumns = 80;

// True when standard output is a terminal that takes the escape sequences. On Windows the console's
// virtual-terminal mode is switched on for that; a console without it gets plain lines.
bool PrepareLiveTerminal();

// The width of the terminal on standard output in columns, read anew at each call so that a window
// resized during a run is followed; kDefaultColumns when it cannot be read.
int TerminalColumns();

// From now on standard output takes bytes unchanged (--monitor-raw): on Windows no CR goes in front
// of each LF any more; elsewhere nothing changes.
void WriteOutputUnchanged();

}  // namespace zq::cli
