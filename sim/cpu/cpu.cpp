/*
 * Runs the CPU in bursts bounded by the bus's run limit, with the slower matters handled between
 * bursts. RunUntil executes instructions until the limit is reached; a fetch fault or a watch hit
 * ends the burst early by dropping that limit to 0, and the cause is picked up afterwards.
 * Interrupts are taken when attention_ is set, and breakpoints and single steps go through
 * RunChecked, so the plain loop carries no test for them. Disassemble stands apart and reads
 * through Peek8, which leaves the clock and the devices untouched.
 */
#include "sim/cpu/cpu.h"

#include <algorithm>
#include <cstdio>

#include "sim/cpu/opcode_table.h"

namespace zq::sim {
namespace {

// The texts of StopReason().
constexpr const char* kUndefinedInstruction = "undefined instruction at 0x%06X:";  // + the bytes
constexpr const char* kUnmappedFetch = "instruction fetch from unmapped address 0x%06X";
constexpr const char* kEndlessSleep =
    "SLEEP at 0x%06X that nothing can end: no NMI source, and no enabled interrupt that CCR lets through";

}  // namespace

Cpu::Cpu(Bus& bus) : bus_(bus), dispatch_(DispatchTable()) {}

void Cpu::Reset() {
  // Reset exception: the two words of the vector, two internal states; the first instruction's
  // fetch completes the sequence.
  const std::uint32_t vector = bus_.Read32(0);
  bus_.Internal(2);
  pc_ = vector & kAddressMask;
  // Masks interrupts from the first instruction on. The general registers, the stack pointer among
  // them, keep their values, so the program has to load them.
  ccr_ |= kFlagI;
  state_ = State::kRunning;
  stop_reason_.clear();
  ccr_written_ = false;
}

// Starts execution elsewhere without a reset: CCR and the general registers stay as they are, no
// vector is read and no states are charged.
void Cpu::Jump(Address pc) {
  pc_ = pc & kAddressMask;
  state_ = State::kRunning;
  stop_reason_.clear();
}

void Cpu::Stop(std::string reason) {
  state_ = State::kStopped;
  stop_reason_ = std::move(reason);
  asleep_for_good_ = false;
}

void Cpu::StopUndefined(Address at, std::uint64_t words, int count) {
  std::string text;
  char part[64];
  std::snprintf(part, sizeof part, kUndefinedInstruction, at);
  text = part;
  // The first instruction word sits in the highest used 16 bits, so the loop runs downwards: a
  // count of 2 with words 0x01234567 prints 01 23 45 67.
  for (int i = count - 1; i >= 0; --i) {
    const auto w = static_cast<unsigned>((words >> (16 * i)) & 0xFFFF);
    std::snprintf(part, sizeof part, " %02X %02X", w >> 8, w & 0xFF);
    text += part;
  }
  Stop(std::move(text));
  // Puts the PC back on the offending instruction, whose words may already have been fetched past.
  pc_ = at;
}

void Cpu::StopOnFetchFault() {
  Address where = 0;
  // Taking the fault also clears it, so one bad fetch stops the CPU once; without a fault the call
  // changes nothing.
  if (!bus_.TakeFetchFault(&where)) return;
  char text[80];
  std::snprintf(text, sizeof text, kUnmappedFetch, where);
  Stop(text);
  // The instruction's own first word: it never ran (the word read as 0x0000, a NOP, that moved the
  // PC on), so the PC stays where it was to be fetched.
  if (where == (insn_pc_ & ~1u)) pc_ = insn_pc_;
}

void Cpu::TakeException(int vector) {
  // The prefetch of the word at the return address, two internal states, CCR and PC pushed as one
  // longword (low word first), the 32-bit vector read, two internal states; the fetch of the
  // handler's first word completes the sequence.
  bus_.Fetch16(pc_);
  bus_.Internal(2);
  // CCR fills the top byte above the 24-bit PC: CCR 0x80 and PC 0x001234 give 0x80001234, so
  // 0x1234 goes to the higher word address and 0x8000 to the new stack top.
  const std::uint32_t frame = (static_cast<std::uint32_t>(ccr_) << 24) | pc_;
  er_[7] -= 4;
  bus_.Write16(er_[7] + 2, static_cast<std::uint16_t>(frame));
  bus_.Write16(er_[7], static_cast<std::uint16_t>(frame >> 16));
  // Vector entries are four bytes each, so vector 25 is read from address 0x64.
  const Address target = bus_.Read32(4 * static_cast<Address>(vector)) & kAddressMask;
  bus_.Internal(2);
  // Comes after the push, so the saved CCR still holds the mask of the interrupted code.
  ccr_ |= interrupts_ != nullptr ? interrupts_->EntryMask() : kFlagI;
  last_exception_ = {vector, pc_, target};
  pc_ = target;
  ++exceptions_;
}

bool Cpu::ServiceInterrupts() {
  // Cleared before the lines are asked, so a request raised from here on sets it afresh and is not
  // lost.
  attention_ = false;
  if (interrupts_ == nullptr || state_ == State::kStopped) return false;
  const InterruptLines::Accepted accepted = interrupts_->Accept(ccr_);
  if (accepted.vector != kNoVector) {
    state_ = State::kRunning;  // an accepted interrupt also ends a SLEEP
    bus_.Internal(accepted.decision_states);
    TakeException(accepted.vector);
    return true;
  }
  // With nothing able to wake the CPU, the sleep becomes a stop with a reason, and RunUntil's
  // caller does not wait for an event that cannot help.
  if (state_ == State::kSleeping && !interrupts_->CanWake(ccr_)) {
    char text[160];
    std::snprintf(text, sizeof text, kEndlessSleep, static_cast<unsigned>(insn_pc_));
    Stop(text);
    // Must follow Stop, which clears this flag.
    asleep_for_good_ = true;
  }
  return false;
}

void Cpu::Step() {
  if (state_ == State::kStopped) return;
  // Saved because a fetch fault or a watch hit during the step sets the run limit to 0, which
  // would otherwise outlast it.
  const States limit = bus_.RunLimit();
  bool took = false;
  if (attention_ && ccr_written_ && state_ == State::kRunning) {
    ccr_written_ = false;  // acceptance waits for this instruction
  } else if (attention_) {
    took = ServiceInterrupts();
  }
  // Accepting an interrupt is a whole step: the handler's first instruction is left for the next
  // call. Breakpoints are not looked at here.
  if (!took && state_ == State::kRunning) {
    ExecuteOne();
    StopOnFetchFault();
  }
  bus_.SetRunLimit(limit);
}

void Cpu::RunUntil(States until) {
  if (DebugHalted()) return;
  bus_.SetRunLimit(until);
  while (state_ != State::kStopped) {
    if (attention_) {
      // BreakRun may have dropped the limit to 0 to get here; this restores the real one, or the
      // loops below would execute nothing.
      bus_.ResumeRun();
      if (ccr_written_ && state_ == State::kRunning) {
        // A request is accepted only after the instruction that follows a write of CCR.
        if (bus_.Now() >= bus_.RunLimit()) break;
        // attention_ stays set, so the next round of the loop can offer the request to
        // ServiceInterrupts.
        ccr_written_ = false;
        if (checked_) {
          RunChecked(true);
        } else {
          ExecuteOne();
          StopOnFetchFault();
          NoteDebugEvents();
        }
        if (DebugHalted()) break;
        continue;
      }
      ServiceInterrupts();
    }
    if (state_ == State::kSleeping) break;  // the caller lets idle time pass up to its next event
    if (checked_) {
      RunChecked(false);
    } else {
      while (state_ == State::kRunning && bus_.Now() < bus_.RunLimit()) ExecuteOne();
      StopOnFetchFault();
      NoteDebugEvents();
    }
    // Goes round again just for attention; a limit that was reached, or brought forward by
    // EndRunBy, returns to the caller.
    if (DebugHalted() || !attention_) break;
  }
  bus_.SetRunLimit(kNever);
}

void Cpu::RunChecked(bool one_instruction) {
  while (state_ == State::kRunning && bus_.Now() < bus_.RunLimit() && !stepped_) {
    // Lets the first instruction after DebugResume run even with a breakpoint on it; otherwise
    // resuming from a breakpoint would stop again at the same PC.
    if (ignore_break_) {
      ignore_break_ = false;
      // Once that instruction is let through, RunUntil can go back to its plain loop if no step or
      // breakpoint needs the checks.
      checked_ = stepping_ || !breakpoints_.empty();
    } else if (std::find(breakpoints_.begin(), breakpoints_.end(), pc_) != breakpoints_.end()) {
      SetDebugStop(DebugCause::kBreakpoint);
      break;
    }
    ExecuteOne();
    if (stepping_) stepped_ = true;
    if (one_instruction || bus_.WatchHitPending()) break;
  }
  StopOnFetchFault();
  NoteDebugEvents();
}

void Cpu::SetBreakpoints(std::vector<Address> addresses) {
  // The PC is kept to 24 bits, so an address with higher bits set would never compare equal.
  for (Address& a : addresses) a &= kAddressMask;
  breakpoints_ = std::move(addresses);
  checked_ = stepping_ || ignore_break_ || !breakpoints_.empty();
}

// Prepares the next RunUntil but executes nothing itself. An old watch hit is thrown away first,
// since a pending one would end the checked run after its first instruction.
void Cpu::DebugResume(bool step) {
  Bus::WatchHit ignored;
  bus_.TakeWatchHit(&ignored);
  debug_cause_ = DebugCause::kNone;
  stepping_ = step;
  stepped_ = false;
  ignore_break_ = true;
  checked_ = true;
}

namespace {

// Indexed by the 4-bit register field: 0 to 7 name the high bytes and 8 to 15 the low bytes, so
// 0xA is r2l.
const char* const kReg8[16] = {"r0h", "r1h", "r2h", "r3h", "r4h", "r5h", "r6h", "r7h",
                               "r0l", "r1l", "r2l", "r3l", "r4l", "r5l", "r6l", "r7l"};
const char* const kReg16[16] = {"r0", "r1", "r2", "r3", "r4", "r5", "r6", "r7",
                                "e0", "e1", "e2", "e3", "e4", "e5", "e6", "e7"};

// `count` nibbles starting at nibble `pos` of the instruction bytes.
std::uint32_t Nibbles(const std::uint8_t* bytes, int pos, int count) {
  // Nibble 0 is the high half of byte 0: from the bytes 0x12 0x34, two nibbles at position 1 give
  // 0x23.
  std::uint32_t v = 0;
  for (int i = 0; i < count; ++i) {
    const int n = pos + i;
    const std::uint8_t b = bytes[n / 2];
    v = (v << 4) | ((n % 2) == 0 ? b >> 4 : b & 0xF);
  }
  return v;
}

std::string FormatOperand(const Operand& o, const std::uint8_t* b, Address at, int length) {
  char text[48];
  // A 32-bit register number has three bits; the top bit of its nibble is masked off, as it may
  // belong to the opcode.
  const auto reg32 = [&](int pos) { return Nibbles(b, pos, 1) & 7; };
  switch (o.kind) {
    case OperandKind::kNone: return {};
    case OperandKind::kR8: return kReg8[Nibbles(b, o.pos, 1)];
    case OperandKind::kR16: return kReg16[Nibbles(b, o.pos, 1)];
    case OperandKind::kR32: std::snprintf(text, sizeof text, "er%u", reg32(o.pos)); break;
    case OperandKind::kImm8: std::snprintf(text, sizeof text, "#0x%02x", Nibbles(b, o.pos, 2)); break;
    case OperandKind::kImm16: std::snprintf(text, sizeof text, "#0x%04x", Nibbles(b, o.pos, 4)); break;
    case OperandKind::kImm32: std::snprintf(text, sizeof text, "#0x%08x", Nibbles(b, o.pos, 8)); break;
    case OperandKind::kBit: std::snprintf(text, sizeof text, "#%u", Nibbles(b, o.pos, 1) & 7); break;
    // Here pos is the constant itself, not a place in the instruction bytes.
    case OperandKind::kConst: std::snprintf(text, sizeof text, "#%u", unsigned{o.pos}); break;
    case OperandKind::kInd: std::snprintf(text, sizeof text, "@er%u", reg32(o.pos)); break;
    case OperandKind::kPostInc: std::snprintf(text, sizeof text, "@er%u+", reg32(o.pos)); break;
    case OperandKind::kPreDec: std::snprintf(text, sizeof text, "@-er%u", reg32(o.pos)); break;
    case OperandKind::kDisp16:
      std::snprintf(text, sizeof text, "@(0x%04x:16,er%u)", Nibbles(b, o.pos2, 4), reg32(o.pos));
      break;
    case OperandKind::kDisp24:
      std::snprintf(text, sizeof text, "@(0x%06x:24,er%u)", Nibbles(b, o.pos2, 6), reg32(o.pos));
      break;
    case OperandKind::kAbs8: std::snprintf(text, sizeof text, "@0x%02x:8", Nibbles(b, o.pos, 2)); break;
    case OperandKind::kAbs16: std::snprintf(text, sizeof text, "@0x%04x:16", Nibbles(b, o.pos, 4)); break;
    case OperandKind::kAbs24: std::snprintf(text, sizeof text, "@0x%06x:24", Nibbles(b, o.pos, 6)); break;
    case OperandKind::kPc8:
    case OperandKind::kPc16: {
      const bool wide = o.kind == OperandKind::kPc16;
      const std::uint32_t raw = Nibbles(b, o.pos, wide ? 4 : 2);
      // The narrowing cast extends the sign, and the target counts from the end of the
      // instruction: at 0x100 with length 2, a displacement of 0xFE is -2 and gives 0x000100.
      const std::int32_t d = wide ? static_cast<std::int16_t>(raw) : static_cast<std::int8_t>(raw);
      std::snprintf(text, sizeof text, "0x%06x",
                    (at + static_cast<std::uint32_t>(length) + static_cast<std::uint32_t>(d)) & kAddressMask);
      break;
    }
    case OperandKind::kMemInd8: std::snprintf(text, sizeof text, "@@0x%02x:8", Nibbles(b, o.pos, 2)); break;
    case OperandKind::kCcr: return "ccr";
  }
  return text;
}

}  // namespace

std::string Cpu::Disassemble(Address a, int* length) const {
  std::uint8_t bytes[10];
  for (int i = 0; i < 10; ++i) {
    // Bytes that cannot be peeked count as 0xFF, so decoding near the end of mapped memory still
    // has a full buffer.
    if (!bus_.Peek8((a + static_cast<Address>(i)) & kAddressMask, &bytes[i])) bytes[i] = 0xFF;
  }
  std::uint16_t words[4];
  for (int i = 0; i < 4; ++i) words[i] = static_cast<std::uint16_t>((bytes[2 * i] << 8) | bytes[2 * i + 1]);
  const OpcodeRow* row = DecodeRow(words);
  if (row == nullptr) {
    // An undecodable word is shown as data with length 2, so a listing that steps by the length
    // moves on to the next word.
    if (length != nullptr) *length = 2;
    char text[32];
    std::snprintf(text, sizeof text, ".word 0x%04x", words[0]);
    return text;
  }
  if (length != nullptr) *length = row->length;
  std::string text = row->mnemonic;
  const std::string src = FormatOperand(row->src, bytes, a, row->length);
  const std::string dst = FormatOperand(row->dst, bytes, a, row->length);
  if (!src.empty()) text += " " + src;
  // The comma appears only between two operands; a lone destination follows the mnemonic after a
  // space.
  if (!dst.empty()) text += (src.empty() ? " " : ",") + dst;
  return text;
}

}  // namespace zq::sim
