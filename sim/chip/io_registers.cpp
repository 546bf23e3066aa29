/*
 * Backs the two I/O areas with byte arrays that a reset fills from the register table. Each access
 * first goes through Accessible, which looks up the table row, then either records a bus fault or
 * tells the observer. Only after it returns a row do the read and write methods touch the byte
 * that Latch finds. Find answers from the table alone, so it also works without an instance.
 */
#include "sim/chip/io_registers.h"

#include "sim/cpu/bus.h"

namespace zq::sim {

const chip::ModuleFact& chip::FactOf(Module module) {
  for (const ModuleFact& fact : kModules) {
    if (fact.module == module) return fact;
  }
  return kModules[0];
}

IoRegisters::IoRegisters(Bus& bus) : bus_(bus), area1_(chip::kIoArea1Size), area2_(chip::kIoArea2Size) {
  Reset(0, ResetCause::kPowerOn);
}

Footprint IoRegisters::Declare() const {
  Footprint f;
  f.registers = {{chip::kIoArea1, chip::kIoArea1Size}, {chip::kIoArea2, chip::kIoArea2Size}};
  f.underlay = true;
  return f;
}

void IoRegisters::Reset(States, ResetCause) {
  for (const chip::RegisterFact& r : chip::kRegisters) {
    for (Address i = 0; i < r.count; ++i) {
      // A row can span several bytes, and each of them gets the same reset value. Addresses
      // outside both areas have no latch and are skipped.
      if (std::uint8_t* latch = Latch(r.address + i)) *latch = r.reset;
    }
  }
}

const chip::RegisterFact* IoRegisters::Find(Address address) {
  for (const chip::RegisterFact& r : chip::kRegisters) {
    // One comparison checks both bounds: an address below the row wraps to a huge unsigned value
    // and fails.
    if (address - r.address < r.count) return &r;
  }
  return nullptr;
}

std::uint8_t IoRegisters::ResetValue(Address address) {
  const chip::RegisterFact* row = Find(address);
  return row != nullptr ? row->reset : 0;
}

std::uint8_t* IoRegisters::Latch(Address address) {
  if (address - chip::kIoArea1 < chip::kIoArea1Size) return &area1_[address - chip::kIoArea1];
  if (address - chip::kIoArea2 < chip::kIoArea2Size) return &area2_[address - chip::kIoArea2];
  return nullptr;
}

const chip::RegisterFact* IoRegisters::Accessible(Address address, unsigned size, bool write) {
  const chip::RegisterFact* row = Find(address);
  if (row == nullptr || !chip::FactOf(row->module).present) {
    bus_.RecordFault(address, write ? Bus::Fault::Kind::kUnmappedWrite : Bus::Fault::Kind::kUnmappedRead, size);
    return nullptr;
  }
  if (observer_) observer_(address, size, write, *row);
  return row;
}

std::uint8_t IoRegisters::Read8(Address address) {
  if (Accessible(address, 1, false) == nullptr) return 0xFF;
  return *Latch(address);
}

void IoRegisters::Write8(Address address, std::uint8_t value) {
  if (Accessible(address, 1, true) != nullptr) *Latch(address) = value;
}

// A word access is one access of the module's bus: reported once, with both bytes from their rows.
std::uint16_t IoRegisters::Read16(Address address) {
  address &= ~1u;
  if (Accessible(address, 2, false) == nullptr) return 0xFFFF;
  const std::uint8_t* low = Find(address + 1) != nullptr ? Latch(address + 1) : nullptr;
  // The even address holds the high byte. With 0x12 there and no row at the odd address, the
  // result is 0x12FF.
  return static_cast<std::uint16_t>((*Latch(address) << 8) | (low != nullptr ? *low : 0xFF));
}

void IoRegisters::Write16(Address address, std::uint16_t value) {
  address &= ~1u;
  if (Accessible(address, 2, true) == nullptr) return;
  *Latch(address) = static_cast<std::uint8_t>(value >> 8);
  if (Find(address + 1) != nullptr) *Latch(address + 1) = static_cast<std::uint8_t>(value);
}

}  // namespace zq::sim
