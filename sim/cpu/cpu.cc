/*
 * Fetches one word per step and stops on it as undefined, so once Reset() or Jump() has set the
 * CPU running, RunUntil() makes at most one fetch before it returns.
 */
#include "sim/cpu/cpu.h"

#include <cstdio>

namespace zq::sim {

Cpu::Cpu(Bus& bus) : bus_(bus) {}

void Cpu::Reset() {
  const std::uint32_t vector = bus_.Read32(0);
  bus_.Internal(2);
  pc_ = vector & kAddressMask;
  ccr_ |= kFlagI;
  state_ = State::kRunning;
  stop_reason_.clear();
}

void Cpu::Jump(Address pc) {
  pc_ = pc & kAddressMask;
  state_ = State::kRunning;
  stop_reason_.clear();
}

void Cpu::Stop(std::string reason) {
  state_ = State::kStopped;
  stop_reason_ = std::move(reason);
}

void Cpu::StopUndefined(Address at, std::uint32_t words, int count) {
  char text[96];
  std::snprintf(text, sizeof text, "undefined instruction at 0x%06X: %04X", at, words);
  (void)count;
  Stop(text);
  // Step() has already moved the PC past the word, so it is set back here: a fetch at 0x000100
  // leaves 0x000102 until this line.
  pc_ = at;
}

void Cpu::CheckFetchFault(Address) {}

void Cpu::Step() {
  if (state_ != State::kRunning) return;
  const Address at = pc_;
  const std::uint16_t w = bus_.Fetch16(pc_);
  pc_ = (pc_ + 2) & kAddressMask;
  StopUndefined(at, w, 1);
}

void Cpu::RunUntil(States until) {
  bus_.SetRunLimit(until);
  while (state_ == State::kRunning && bus_.Now() < bus_.RunLimit()) Step();
  bus_.SetRunLimit(kNever);
}

std::string Cpu::Disassemble(Address, int* length) const {
  if (length != nullptr) *length = 2;
  return "?";
}

}  // namespace zq::sim
