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
// the states since the last reset and the simulated time, on a few lines. With the firmware's
// symbols the PC is named ("PC 0004F2 <main+0x1a> (...)"), and when the firmware ended in the
// report of an unhandled vector, a line says which vector was taken where.
std::string CpuStateText(Board& board, const image::SymbolNames* symbols = nullptr);

// " <main+0x1a>" for an address inside a symbol, or empty (no symbols, or none covers it).
std::string SymbolSuffix(std::uint32_t address, const image::SymbolNames* symbols);

// `line` with the symbol put after each "pc 0x" and six hexadecimal digits in it (the bus log's
// lines).
std::string WithSymbols(const std::string& line, const image::SymbolNames* symbols);

}  // namespace zq::sim::tool
