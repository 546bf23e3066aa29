#pragma once
// The internal I/O areas (0xFEE000-0xFEE0FF, 0xFFFF20-0xFFFFE9) wherever no modelled device sits:
// registers of modules that are not modelled read their reset value from chip_facts.h until software
// writes them, and keep what it writes; each access is reported to the access observer (the board
// logs the first one per address). Addresses without a register, and the registers of modules the
// chip does not have, are unmapped: their accesses are recorded as bus faults and read 0xFF.
//
// The board maps the modelled devices (SCI1, the watchdog, FLMCR1, the interrupt controller) over
// their rows after these areas, so they take precedence.

#include <cstdint>
#include <functional>
#include <vector>

#include "sim/chip/chip_facts.h"
#include "sim/chip/peripheral.h"
#include "sim/cpu/device.h"

namespace zq::sim {

class Bus;

class IoRegisters : public Peripheral {
 public:
  // Called for an access to a register of a module that is not modelled: its address, size in
  // bytes, whether it was a write, and its row.
  using AccessObserver = std::function<void(Address, unsigned size, bool write, const chip::RegisterFact&)>;

  explicit IoRegisters(Bus& bus);
  // Both areas, under the modelled devices.
  Footprint Declare() const override;
  void Reset(States now, ResetCause cause) override;
  void SetAccessObserver(AccessObserver observer) { observer_ = std::move(observer); }

  void Advance(States) override {}
  std::uint8_t Read8(Address address) override;
  void Write8(Address address, std::uint8_t value) override;
  std::uint16_t Read16(Address address) override;
  void Write16(Address address, std::uint16_t value) override;

  // The row of `address` (modelled or not, present or not), or null.
  static const chip::RegisterFact* Find(Address address);
  // What the register at `address` reads after reset (0 without a row).
  static std::uint8_t ResetValue(Address address);

 private:
  // The row of a register that reads as stored, or null (and the access recorded as unmapped).
  const chip::RegisterFact* Accessible(Address address, unsigned size, bool write);
  std::uint8_t* Latch(Address address);

  Bus& bus_;
  AccessObserver observer_;
  std::vector<std::uint8_t> area1_;
  std::vector<std::uint8_t> area2_;
};

}  // namespace zq::sim
