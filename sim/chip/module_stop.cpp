/*
 * Keeps two byte registers as one 16-bit word and hands the whole word to its observer after a
 * reset and after each byte write, even if the value is the same.
 */
#include "sim/chip/module_stop.h"

#include "sim/chip/io_registers.h"

namespace zq::sim {

Footprint ModuleStop::Declare() const {
  Footprint f;
  f.registers = {{kBase, kSize}};
  return f;
}

void ModuleStop::Reset(States now, ResetCause) {
  now_ = now;
  bits_ = static_cast<std::uint16_t>((IoRegisters::ResetValue(kBase) << 8) | IoRegisters::ResetValue(kBase + 1));
  if (observer_) observer_(now, bits_);
}

std::uint8_t ModuleStop::Read8(Address address) {
  return static_cast<std::uint8_t>(address == kBase ? bits_ >> 8 : bits_);
}

void ModuleStop::Write8(Address address, std::uint8_t value) {
  bits_ = address == kBase ? static_cast<std::uint16_t>((bits_ & 0x00FF) | (value << 8))
                           : static_cast<std::uint16_t>((bits_ & 0xFF00) | value);
  // The time is the one last given to Reset or Advance.
  if (observer_) observer_(now_, bits_);
}

}  // namespace zq::sim
