/*
 * Carries out a debug stub's requests on the simulated board. Register access goes to the CPU,
 * while memory writes bypass the bus and change the flash or RAM contents directly. Resume and
 * Halt only pass the request to the CPU; why it stopped is learned later through TakeStop, which
 * turns the CPU's and the bus's own causes into stub events. TakeStop and ResetChip share a flag
 * that keeps one CPU fault from being reported twice.
 */
#include "sim/gdb/board_target.h"

#include "sim/chip/flash.h"
#include "sim/cpu/bus.h"
#include "sim/cpu/cpu.h"

namespace zq::sim::gdb {

std::uint32_t BoardTarget::ReadRegister(int n) {
  Cpu& cpu = board_.cpu();
  switch (n) {
    case kRegCcr: return cpu.Ccr();
    case kRegPc: return cpu.Pc();
    case kRegCycles: return static_cast<std::uint32_t>(board_.Now() - board_.LastResetAt());
    case kRegTick: return static_cast<std::uint32_t>(board_.StatesToMilliseconds(board_.Now()));
    case kRegInst: return static_cast<std::uint32_t>(cpu.Instructions());
    // Numbers outside the known registers read as 0 instead of failing.
    default: return n >= 0 && n <= kRegSp ? cpu.Er(n) : 0;
  }
}

// The cycle, tick and instruction counters have no branch here, so writes to them are ignored, as
// are unknown numbers.
void BoardTarget::WriteRegister(int n, std::uint32_t value) {
  Cpu& cpu = board_.cpu();
  if (n >= 0 && n <= kRegSp) {
    cpu.SetEr(n, value);
  } else if (n == kRegCcr) {
    cpu.SetCcr(static_cast<std::uint8_t>(value));
  } else if (n == kRegPc) {
    cpu.SetPc(value);
  }
}

bool BoardTarget::ReadMemory(std::uint32_t address, std::uint8_t* value) {
  return address <= kAddressMask && board_.bus().Peek8(address, value);
}

bool BoardTarget::WriteMemory(std::uint32_t address, std::uint8_t value) {
  if (address < Board::kFlashSize) {
    board_.flash().MutableContents()[address] = value;
    return true;
  }
  // An address below kRamBase wraps to a huge unsigned difference, so this one comparison checks
  // both ends of RAM.
  if (address - Board::kRamBase < Board::kRamSize) {
    board_.Ram()[address - Board::kRamBase] = value;
    return true;
  }
  // Anything else, such as an I/O register, is refused and left unchanged.
  return false;
}

void BoardTarget::SetBreakpoints(std::vector<std::uint32_t> addresses) {
  board_.cpu().SetBreakpoints(std::move(addresses));
}

void BoardTarget::SetWatchpoints(std::vector<Watchpoint> watches) {
  std::vector<Bus::Watch> list;
  for (const Watchpoint& w : watches) {
    // A kind that is neither write nor read becomes access; TakeStop maps the kinds back the same
    // way.
    const Bus::WatchKind kind = w.kind == WatchKind::kWrite  ? Bus::WatchKind::kWrite
                                : w.kind == WatchKind::kRead ? Bus::WatchKind::kRead
                                                             : Bus::WatchKind::kAccess;
    list.push_back(Bus::Watch{w.address & kAddressMask, w.length, kind});
  }
  board_.bus().SetWatches(std::move(list));
}

void BoardTarget::Resume(bool step) { board_.cpu().DebugResume(step); }

void BoardTarget::Halt() { board_.cpu().DebugHalt(); }

// The halt comes after the reset, so the chip ends up held whichever way it was reset. Clearing
// the flag lets a fault after the reset be reported again.
bool BoardTarget::ResetChip() {
  if (reset_) {
    reset_();
  } else {
    board_.PowerOnUserMode();
  }
  board_.cpu().DebugHalt();
  cpu_stop_reported_ = false;
  return true;
}

bool BoardTarget::TakeStop(StopEvent* stop) {
  Cpu& cpu = board_.cpu();
  // A fault is looked at before the debug cause, so a new one wins over a breakpoint or step that
  // ended at the same point.
  const bool fault = board_.StopState() == BoardStop::kFault;
  if (!fault) cpu_stop_reported_ = false;  // running again (after a reset)
  if (fault && !cpu_stop_reported_) {
    // The CPU cannot go on: GDB gets to look at where it stopped, once; a later resume lets the
    // simulator's run end.
    cpu_stop_reported_ = true;
    cpu.DebugHalt();
    *stop = StopEvent{StopEvent::Kind::kCpuStopped};
    return true;
  }
  switch (cpu.DebugStopCause()) {
    case Cpu::DebugCause::kNone: return false;
    case Cpu::DebugCause::kRequest: *stop = StopEvent{StopEvent::Kind::kInterrupt}; break;
    case Cpu::DebugCause::kBreakpoint: *stop = StopEvent{StopEvent::Kind::kBreakpoint}; break;
    case Cpu::DebugCause::kStep: *stop = StopEvent{StopEvent::Kind::kStep}; break;
    case Cpu::DebugCause::kWatch: {
      Bus::WatchHit hit{};
      // The CPU's cause says only that a watchpoint fired; the address and the kind of access come
      // from the hit held by the bus.
      board_.bus().TakeWatchHit(&hit);
      const WatchKind kind = hit.kind == Bus::WatchKind::kWrite  ? WatchKind::kWrite
                             : hit.kind == Bus::WatchKind::kRead ? WatchKind::kRead
                                                                 : WatchKind::kAccess;
      *stop = StopEvent{StopEvent::Kind::kWatch, hit.address, kind};
      break;
    }
  }
  return true;
}

}  // namespace zq::sim::gdb
