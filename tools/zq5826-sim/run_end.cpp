#include "tools/zq5826-sim/run_end.h"

#include <cstdio>

#include "sim/cpu/cpu.h"

namespace zq::sim::tool {
namespace {

// The CCR's flags from bit 7 down, as the manual names them.
constexpr const char* kFlagNames[8] = {"I", "UI", "H", "U", "N", "Z", "V", "C"};
constexpr char kUnmapped[] = "unmapped";

std::string Format(const char* format, auto... args) {
  char text[256];
  std::snprintf(text, sizeof text, format, args...);
  return text;
}

}  // namespace

ExitCode ExitCodeFor(SessionEnd end) {
  switch (end) {
    case SessionEnd::kStopRequested:
    case SessionEnd::kHalted: return ExitCode::kDone;
    case SessionEnd::kAsleepForGood: return ExitCode::kAsleep;
    case SessionEnd::kFault: return ExitCode::kCpuFault;
    case SessionEnd::kTimedOut: return ExitCode::kTimedOut;
  }
  return ExitCode::kDone;
}

std::string EndText(SessionEnd end, Board& board, const SessionOptions& options) {
  const unsigned pc = board.cpu().Pc();
  switch (end) {
    case SessionEnd::kStopRequested: return "ended by a signal";
    case SessionEnd::kHalted: return Format("the firmware halted (a branch to itself at 0x%06X)", pc);
    case SessionEnd::kAsleepForGood:
      return Format("the firmware went to sleep with nothing to wake it (SLEEP before 0x%06X)", pc);
    case SessionEnd::kFault: return "the CPU stopped: " + board.StopReason();
    case SessionEnd::kTimedOut:
      return Format("stopped after %g s of simulated time (--stop-after)", options.stop_after_s.value_or(0.0));
  }
  return {};
}

std::string CpuStateText(Board& board) {
  const Cpu& cpu = board.cpu();
  std::string text;
  for (int n = 0; n < 8; ++n) {
    text += Format("  ER%d %08X", n, static_cast<unsigned>(cpu.Er(n)));
    if (n % 4 == 3) text += "\n";
  }
  // A PC on no memory (a fetch from an unmapped address stopped the CPU there) has no instruction.
  std::uint8_t byte = 0;
  const bool mapped = board.bus().Peek8(cpu.Pc(), &byte);
  text += Format("  PC %06X (%s)\n", static_cast<unsigned>(cpu.Pc()),
                 mapped ? cpu.Disassemble(cpu.Pc()).c_str() : kUnmapped);
  text += Format("  CCR %02X", static_cast<unsigned>(cpu.Ccr()));
  for (int bit = 7; bit >= 0; --bit) {
    text += Format(" %s=%d", kFlagNames[7 - bit], (cpu.Ccr() >> bit) & 1);
  }
  text += "\n";
  text += Format("  %llu states since reset, simulated time %.6f s\n",
                 static_cast<unsigned long long>(board.Now() - board.LastResetAt()),
                 board.StatesToMilliseconds(board.Now()) / 1000.0);
  return text;
}

}  // namespace zq::sim::tool
