#pragma once
// The H8/300H CPU core in advanced mode (24-bit addresses).
//
// Instructions are decoded through one opcode table (sim/cpu/opcode_table.h); each instruction's
// handler makes its fetches, data accesses and internal states on the bus, which charges the states.
// TRAPA and accepted interrupts take the exception sequence through their vector (CCR and the
// return address pushed as one longword, then I, or I and UI, set). Without an interrupt controller
// (AttachInterrupts) SLEEP sleeps until the next Reset(); with one, a request the CCR lets through
// wakes the CPU, and a SLEEP that nothing could end stops it with a reason. An opcode outside the
// table, or an instruction fetch from an unmapped address, stops the CPU; StopReason() names the
// address and the bytes.
//
// Interrupts cost nothing while none is pending: the inner loop only checks the run limit, and the
// controller breaks it (Bus::BreakRun) when a request may have become acceptable.
//
// Debugger support: while a debug stop is pending (DebugHalt, a breakpoint, a finished step, a
// watchpoint hit in the bus) RunUntil returns at once and the board runs nothing. Breakpoints are
// kept here, never patched into memory; the PC is compared with them before each instruction only
// while the debugger has something to look at (breakpoints set or a step), in a loop of its own, so a
// run without a debugger takes the same inner loop as before.

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "sim/cpu/bus.h"
#include "sim/cpu/interrupts.h"

namespace zq::sim {

class Cpu;
// An instruction handler; `key` holds the instruction words the decoder looked at, the last one
// in the low 16 bits.
using OpHandler = void (*)(Cpu&, std::uint64_t key);

class Cpu {
 public:
  enum class State { kRunning, kSleeping, kStopped };
  // Why a debug stop is pending.
  enum class DebugCause { kNone, kRequest, kBreakpoint, kStep, kWatch };

  // CCR bits.
  static constexpr std::uint8_t kFlagC = 0x01;
  static constexpr std::uint8_t kFlagV = 0x02;
  static constexpr std::uint8_t kFlagZ = 0x04;
  static constexpr std::uint8_t kFlagN = 0x08;
  static constexpr std::uint8_t kFlagU = 0x10;
  static constexpr std::uint8_t kFlagH = 0x20;
  static constexpr std::uint8_t kFlagUI = 0x40;
  static constexpr std::uint8_t kFlagI = 0x80;

  explicit Cpu(Bus& bus);
  Cpu(const Cpu&) = delete;
  Cpu& operator=(const Cpu&) = delete;

  // Reset exception: PC from the 32-bit vector at 0x000000, CCR.I set, the CPU running. Charges the
  // exception's states (two vector word reads and two internal states).
  void Reset();
  // Starts executing at `pc` (the boot program stand-in hands over to the downloaded program so).
  void Jump(Address pc);
  // Stops the CPU from outside with a reason (the board uses this, e.g. on a halt it detects).
  void Stop(std::string reason);

  // Connects the interrupt controller (or none). The CPU asks it only after InterruptAttention().
  void AttachInterrupts(InterruptLines* lines) { interrupts_ = lines; }
  // A request may have become acceptable: the CPU asks the controller at the end of the instruction
  // in progress (or at once while asleep).
  void InterruptAttention() {
    attention_ = true;
    bus_.BreakRun();
  }

  State state() const { return state_; }
  const std::string& StopReason() const { return stop_reason_; }
  // Stopped by a SLEEP that no interrupt can end (only a reset can then wake the chip).
  bool AsleepForGood() const { return state_ == State::kStopped && asleep_for_good_; }

  // Executes one instruction if the CPU is running.
  void Step();
  // Runs until Bus::Now() >= until (or an earlier limit set through Bus::EndRunBy) or the CPU leaves
  // the running state. The instruction in progress always completes.
  void RunUntil(States until);

  std::uint32_t Er(int n) const { return er_[n & 7]; }
  void SetEr(int n, std::uint32_t v) { er_[n & 7] = v; }
  std::uint32_t Pc() const { return pc_; }
  std::uint8_t Ccr() const { return ccr_; }
  void SetCcr(std::uint8_t ccr) { ccr_ = ccr; }

  // One instruction as text ("mov.w @er1+,r2"); `length` receives its length in bytes (2 for an
  // opcode outside the table). Reads memory through Bus::Peek8, so it has no side effects.
  std::string Disassemble(Address a, int* length = nullptr) const;

  void SetPc(Address pc) { pc_ = pc & kAddressMask; }

  // The breakpoint addresses (replacing earlier ones); empty: none.
  void SetBreakpoints(std::vector<Address> addresses);
  // True when a breakpoint is set at `address`.
  bool BreakpointAt(Address address) const {
    return std::find(breakpoints_.begin(), breakpoints_.end(), address & kAddressMask) != breakpoints_.end();
  }
  // A debug stop from outside (the debugger's interrupt, a new connection): the run in progress
  // ends after its instruction.
  void DebugHalt() { SetDebugStop(DebugCause::kRequest); }
  // Ends the debug stop. The first instruction then ignores a breakpoint at the PC (the debugger
  // resumes from it); with `step` the CPU stops again after one instruction (or after taking an
  // exception, at the first instruction of its handler).
  void DebugResume(bool step);
  bool DebugHalted() const { return debug_cause_ != DebugCause::kNone; }
  DebugCause DebugStopCause() const { return debug_cause_; }

  std::uint64_t Instructions() const { return instructions_; }
  // The address of the instruction in progress, or of the last one executed (for logs of its
  // accesses).
  Address InstructionAddress() const { return insn_pc_; }
  // Exceptions taken through the vector table since the CPU was made (TRAPA and interrupts).
  std::uint64_t Exceptions() const { return exceptions_; }
  // The latest of them: its vector, the PC it interrupted (the return address it pushed) and the
  // handler's address from the table. Vector -1 before the first.
  struct ExceptionTaken {
    int vector = -1;
    Address from = 0;
    Address handler = 0;
  };
  const ExceptionTaken& LastException() const { return last_exception_; }

 private:
  friend struct Exec;

  // Fetches the first word of the next instruction and runs its handler.
  void ExecuteOne() {
    insn_pc_ = pc_;
    const std::uint16_t w = bus_.Fetch16(pc_);
    pc_ = (pc_ + 2) & kAddressMask;
    dispatch_[w](*this, w);
    ++instructions_;
  }
  void SetDebugStop(DebugCause cause) {
    if (debug_cause_ == DebugCause::kNone) debug_cause_ = cause;
    bus_.BreakRun();
  }
  // The inner loop with the debugger's checks before each instruction.
  // `one_instruction`: at most one (the one after a write of CCR).
  void RunChecked(bool one_instruction);
  // After a run's inner loop: a watchpoint hit or a finished step becomes a debug stop.
  void NoteDebugEvents() {
    if (bus_.WatchHitPending()) SetDebugStop(DebugCause::kWatch);
    if (stepped_) {
      stepped_ = stepping_ = false;
      checked_ = !breakpoints_.empty();
      SetDebugStop(DebugCause::kStep);
    }
  }
  void StopUndefined(Address at, std::uint64_t words, int count);
  void StopOnFetchFault();
  // At an instruction boundary with attention_ set: takes an acceptable interrupt (waking the CPU),
  // stops a SLEEP that nothing could end, or clears attention_. Returns true when it took one.
  bool ServiceInterrupts();
  // The exception sequence: prefetch, CCR and PC pushed, the vector read, the masks set.
  void TakeException(int vector);

  Bus& bus_;
  const OpHandler* dispatch_;  // by first instruction word
  std::uint32_t er_[8] = {};
  std::uint32_t pc_ = 0;
  std::uint8_t ccr_ = kFlagI;
  State state_ = State::kStopped;
  std::string stop_reason_ = "not reset";
  bool asleep_for_good_ = false;
  std::uint64_t instructions_ = 0;
  std::uint64_t exceptions_ = 0;
  ExceptionTaken last_exception_;
  Address insn_pc_ = 0;
  InterruptLines* interrupts_ = nullptr;
  bool attention_ = false;
  // The last instruction wrote CCR (LDC, ANDC, ORC, XORC): acceptance waits one more instruction.
  bool ccr_written_ = false;
  std::vector<Address> breakpoints_;
  DebugCause debug_cause_ = DebugCause::kNone;
  bool checked_ = false;       // the inner loop looks at breakpoints and steps
  bool stepping_ = false;      // stop after one instruction
  bool stepped_ = false;       // the step's instruction is done
  bool ignore_break_ = false;  // the next instruction ignores a breakpoint at its address
};

}  // namespace zq::sim
