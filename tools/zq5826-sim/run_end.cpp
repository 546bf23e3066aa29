/*
 * Turns the end of a session into what the program reports: an exit code, a line with the reason
 * and a dump of the CPU. The functions keep no state; the texts describe the board as it stands at
 * the call, so they belong before any further reset or run. SymbolSuffix puts the names beside
 * addresses and gives an empty string without symbols, so the same formats serve either way.
 */
#include "tools/zq5826-sim/run_end.h"

#include <cstdio>
#include <optional>
#include <string_view>

#include "sim/cpu/cpu.h"

namespace zq::sim::tool {
namespace {

// The name of the board support's stub for a vector, before its number (crt0.s).
constexpr std::string_view kUnhandledStub = "unhandled_vector_";

// The CCR's flags from bit 7 down, as the manual names them.
constexpr const char* kFlagNames[8] = {"I", "UI", "H", "U", "N", "Z", "V", "C"};
constexpr char kUnmapped[] = "unmapped";

// Cuts the text at 255 characters. The format is a run-time value here, so each argument must
// match its conversion by hand: c_str() for %s, a cast for the integer widths.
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

// The leading space belongs to the suffix, so callers put %s straight after the address and get no
// stray blank when there is no name.
std::string SymbolSuffix(std::uint32_t address, const image::SymbolNames* symbols) {
  if (symbols == nullptr) return {};
  const std::optional<std::string> name = symbols->Name(address);
  return name ? " <" + *name + ">" : std::string();
}

std::string WithSymbols(const std::string& line, const image::SymbolNames* symbols) {
  if (symbols == nullptr) return line;
  constexpr std::string_view kPc = "pc 0x";
  constexpr std::size_t kDigits = 6;
  std::string text;
  std::size_t from = 0;
  for (std::size_t at; (at = line.find(kPc, from)) != std::string::npos;) {
    const std::size_t end = at + kPc.size() + kDigits;
    // In "pc 0x000556 x" the first non-digit is at 11, which equals `end`, so it passes; in "pc
    // 0x0556 x" it is at 9 and the text is copied unnamed. All digits to the end of the line gives
    // npos, which also passes.
    if (end > line.size() || line.find_first_not_of("0123456789ABCDEFabcdef", at + kPc.size()) < end) {
      text.append(line, from, at + kPc.size() - from);
      from = at + kPc.size();
      continue;
    }
    // Six checked digits keep stoul from throwing, and the largest value, 0xFFFFFF, fits.
    const auto address = static_cast<std::uint32_t>(std::stoul(line.substr(at + kPc.size(), kDigits), nullptr, 16));
    text.append(line, from, end - from);
    text += SymbolSuffix(address, symbols);
    from = end;
  }
  text.append(line, from, std::string::npos);
  return text;
}

std::string EndText(SessionEnd end, Board& board, const SessionOptions& options) {
  const unsigned pc = board.cpu().Pc();
  const std::string where = SymbolSuffix(pc, options.symbols);
  switch (end) {
    case SessionEnd::kStopRequested: return "ended by a signal";
    case SessionEnd::kHalted: return Format("the firmware halted (a branch to itself at 0x%06X%s)", pc, where.c_str());
    case SessionEnd::kAsleepForGood:
      return Format("the firmware went to sleep with nothing to wake it (SLEEP before 0x%06X%s)", pc, where.c_str());
    case SessionEnd::kFault: return "the CPU stopped: " + board.StopReason();
    case SessionEnd::kTimedOut:
      return Format("stopped after %g s of simulated time (--stop-after)", options.stop_after_s.value_or(0.0));
  }
  return {};
}

std::string CpuStateText(Board& board, const image::SymbolNames* symbols) {
  const Cpu& cpu = board.cpu();
  std::string text;
  for (int n = 0; n < 8; ++n) {
    text += Format("  ER%d %08X", n, static_cast<unsigned>(cpu.Er(n)));
    if (n % 4 == 3) text += "\n";
  }
  // A PC on no memory (a fetch from an unmapped address stopped the CPU there) has no instruction.
  std::uint8_t byte = 0;
  const bool mapped = board.bus().Peek8(cpu.Pc(), &byte);
  text += Format("  PC %06X%s (%s)\n", static_cast<unsigned>(cpu.Pc()), SymbolSuffix(cpu.Pc(), symbols).c_str(),
                 mapped ? cpu.Disassemble(cpu.Pc()).c_str() : kUnmapped);
  text += Format("  CCR %02X", static_cast<unsigned>(cpu.Ccr()));
  // Bit 7 takes name 0: a CCR of 0x84 prints I=1 and Z=1, the rest 0.
  for (int bit = 7; bit >= 0; --bit) {
    text += Format(" %s=%d", kFlagNames[7 - bit], (cpu.Ccr() >> bit) & 1);
  }
  text += "\n";
  // The states count from the last reset, the time does not, so the two differ once the board has
  // been reset.
  text += Format("  %llu states since reset, simulated time %.6f s\n",
                 static_cast<unsigned long long>(board.Now() - board.LastResetAt()),
                 board.StatesToMilliseconds(board.Now()) / 1000.0);
  // The board support's stubs of the vectors a program leaves to it are named unhandled_vector_N:
  // when the latest exception went to one, name the vector and where it struck.
  const Cpu::ExceptionTaken& last = cpu.LastException();
  const std::optional<std::string> handler =
      symbols != nullptr && last.vector >= 0 ? symbols->Name(last.handler) : std::optional<std::string>();
  // A prefix test, since the stub's name goes on with its number.
  if (handler && handler->rfind(kUnhandledStub, 0) == 0) {
    text += Format("  unhandled vector %d, taken at PC %06X%s\n", last.vector, static_cast<unsigned>(last.from),
                   SymbolSuffix(last.from, symbols).c_str());
  }
  return text;
}

}  // namespace zq::sim::tool
