#pragma once
// Whether standard output is a terminal that can show the live progress line, which redraws itself
// with ANSI escape sequences. One backend per platform (terminal_posix.cpp, terminal_win32.cpp).

namespace zq::cli {

// True when standard output is a terminal that takes the escape sequences. On Windows the console's
// virtual-terminal mode is switched on for that; a console without it gets plain lines.
bool PrepareLiveTerminal();

}  // namespace zq::cli
