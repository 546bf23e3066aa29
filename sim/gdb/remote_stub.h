#pragma once
// A GDB remote stub for the H8/300H: GDB's packets in, replies out, against a small interface to
// the simulated chip. It knows nothing of sockets: bytes come in through Receive() and go out
// through the output function, so a test can talk to it packet by packet.
//
// Packets: ? g G p P m M X c s (with an optional address), Z0/z0 (breakpoints), Z2-Z4/z2-z4
// (write, read and access watchpoints), D, k, vKill, qSupported, qXfer:features:read for the target
// description, qRcmd for GDB's monitor commands ("monitor reset": the chip reset and held before its
// first instruction; "monitor help"); every other packet is answered empty (not supported). A packet whose arguments do
// not parse is answered E01, as is an access to memory that the chip does not have.
//
// Stop replies carry the reason: T05swbreak: at an inserted breakpoint only (GDB continues
// silently from such a reply anywhere else), T05watch:/rwatch:/awatch:ADDR; after the instruction
// that touched a watched address, T05 after a step, T02 after GDB's interrupt (0x03), T04 when the
// CPU has stopped (an unknown instruction, a fetch from an unmapped address), and W followed by the
// simulator's exit status when the firmware's run has ended.

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "sim/gdb/remote_packet.h"

namespace zq::sim::gdb {

// GDB's register numbers for the H8/300H: er0-er6, sp, ccr, pc, cycles, tick, inst; 4 bytes each.
inline constexpr int kRegisterCount = 13;
inline constexpr int kRegSp = 7;
inline constexpr int kRegCcr = 8;
inline constexpr int kRegPc = 9;
inline constexpr int kRegCycles = 10;
inline constexpr int kRegTick = 11;
inline constexpr int kRegInst = 12;

enum class WatchKind { kWrite, kRead, kAccess };
struct Watchpoint {
  std::uint32_t address;
  std::uint32_t length;
  WatchKind kind;
  bool operator==(const Watchpoint&) const = default;
};

struct StopEvent {
  enum class Kind { kBreakpoint, kStep, kInterrupt, kWatch, kCpuStopped };
  Kind kind = Kind::kStep;
  std::uint32_t watch_address = 0;  // kWatch
  WatchKind watch_kind = WatchKind::kWrite;
};

// The simulated chip as the stub sees it.
class Target {
 public:
  virtual ~Target() = default;
  virtual std::uint32_t ReadRegister(int n) = 0;
  // Writes to cycles, tick and inst are ignored.
  virtual void WriteRegister(int n, std::uint32_t value) = 0;
  // False for an address that cannot be read or written without side effects (unmapped memory, a
  // device register).
  virtual bool ReadMemory(std::uint32_t address, std::uint8_t* value) = 0;
  virtual bool WriteMemory(std::uint32_t address, std::uint8_t value) = 0;
  virtual void SetBreakpoints(std::vector<std::uint32_t> addresses) = 0;
  virtual void SetWatchpoints(std::vector<Watchpoint> watches) = 0;
  // Lets the chip run (or execute one instruction) from its current state.
  virtual void Resume(bool step) = 0;
  // Asks a running chip to stop (GDB's interrupt).
  virtual void Halt() = 0;
  // The stop since Resume(), once it has come.
  virtual bool TakeStop(StopEvent* stop) = 0;
  // Resets the chip as the board's reset does and holds it before its first instruction; false
  // when the target cannot.
  virtual bool ResetChip() = 0;
};

class Stub {
 public:
  using Output = std::function<void(std::string_view)>;
  enum class State {
    kHalted,    // the chip is stopped, GDB sends commands
    kRunning,   // after c or s: a stop reply is owed
    kDetached,  // after D: the chip runs without GDB
    kKilled,    // after k or vKill
  };

  Stub(Target& target, Output output);

  // Bytes from GDB. Each good packet is acknowledged with '+' and handled; a bad checksum is
  // answered '-'; 0x03 while the chip runs asks it to stop.
  void Receive(std::string_view bytes);
  // While running: sends the stop reply once the target has stopped. Returns true if it did.
  bool Poll();
  // The firmware's run has ended with the simulator's exit status `code`: W<code> to a GDB that
  // waits for a stop reply. Returns false (nothing sent) when GDB is not waiting for one.
  bool Exited(int code);
  // Forgets the breakpoints and watchpoints and takes the chip as stopped (a new connection).
  void Reset();

  State state() const { return state_; }

  // The reply to one packet (without framing); exposed for tests of single commands.
  std::string Handle(std::string_view packet);

 private:
  std::string StopReply(const StopEvent& stop) const;
  std::string ReadRegisters();
  std::string WriteRegisters(std::string_view hex);
  std::string ReadMemory(std::string_view args);
  std::string WriteMemory(std::string_view args, bool binary);
  std::string BreakOrWatch(std::string_view args, bool insert);
  std::string Resume(std::string_view args, bool step);
  std::string Query(std::string_view packet);
  std::string Monitor(std::string_view hex_command);
  void Send(std::string_view payload);

  Target& target_;
  Output output_;
  PacketReader reader_;
  State state_ = State::kHalted;
  std::string last_sent_;  // for a '-'
  std::string last_stop_ = "S05";
  std::vector<std::uint32_t> breakpoints_;
  std::vector<Watchpoint> watchpoints_;
};

// The target description: the H8/300H architecture (GDB then expects the 13 registers above).
std::string_view TargetDescription();

}  // namespace zq::sim::gdb
