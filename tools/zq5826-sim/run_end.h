#pragma once
// What zq5826-sim reports when a session ends: the exit code for how it ended, a line that says
// so, and the CPU's state for a look at where the firmware was.

#include <string>

#include "sim/chip/board.h"
#include "tools/zq5826-sim/exit_codes.h"
#include "tools/zq5826-sim/pty_board.h"

namespace zq::sim::tool {

ExitCode ExitCodeFor(SessionEnd end);

// One line: how the session ended ("the firmware halted (a branch to itself at 0x000128)").
std::string EndText(SessionEnd end, Board& board, const SessionOptions& options);

// The CPU's registers ER0-ER7, PC with the instruction there, CCR with each flag by its letter,
// the states since the last reset and the simulated time, on a few lines.
std::string CpuStateText(Board& board);

}  // namespace zq::sim::tool
