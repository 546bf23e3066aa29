#pragma once
// The remote stub's view of a whole board: registers from the CPU, memory through the bus's
// side-effect-free view (Bus::Peek8) for reads and straight into RAM or the flash array for
// writes, breakpoints in the CPU, watchpoints in the bus, and runs through the CPU's debug stop.
//
// Memory that the bus maps without contents (the I/O registers, whose reads can change a device's
// state) and unmapped memory are not readable: the stub answers E01. The `cycles` register is the
// states since the chip's last reset, `tick` the simulated milliseconds since the board was made,
// `inst` the instructions executed (each the low 32 bits).

#include <functional>

#include "sim/chip/board.h"
#include "sim/gdb/remote_stub.h"

namespace zq::sim::gdb {

class BoardTarget final : public Target {
 public:
  explicit BoardTarget(Board& board) : board_(board) {}

  std::uint32_t ReadRegister(int n) override;
  void WriteRegister(int n, std::uint32_t value) override;
  bool ReadMemory(std::uint32_t address, std::uint8_t* value) override;
  bool WriteMemory(std::uint32_t address, std::uint8_t value) override;
  void SetBreakpoints(std::vector<std::uint32_t> addresses) override;
  void SetWatchpoints(std::vector<Watchpoint> watches) override;
  void Resume(bool step) override;
  void Halt() override;
  bool TakeStop(StopEvent* stop) override;
  // The reset that `reset` (SetChipReset) does, else a power-on in user mode; then held.
  bool ResetChip() override;

  // How the simulator resets the board (its mode and its session with it); empty: PowerOnUserMode.
  void SetChipReset(std::function<void()> reset) { reset_ = std::move(reset); }

 private:
  Board& board_;
  std::function<void()> reset_;
  bool cpu_stop_reported_ = false;  // a stopped CPU is reported once, then the chip may run on
};

}  // namespace zq::sim::gdb
