#pragma once
// The module stop control registers MSTCRH and MSTCRL: a module whose bit is set stops (its clock is
// cut). This device keeps the register pair and tells the board when it changes; the board passes
// the bits on to the modules it models (the bits are in chip_facts.h).

#include <cstdint>
#include <functional>

#include "sim/chip/chip_facts.h"
#include "sim/chip/peripheral.h"
#include "sim/cpu/device.h"

namespace zq::sim {

class ModuleStop : public Peripheral {
 public:
  static constexpr Address kBase = chip::kMstcrh;
  static constexpr std::uint32_t kSize = 2;
  // The registers as one word (MSTCRH the high byte), at the state of the write.
  using Observer = std::function<void(States, std::uint16_t)>;

  Footprint Declare() const override;
  void Reset(States now, ResetCause cause) override;
  void SetObserver(Observer observer) { observer_ = std::move(observer); }
  std::uint16_t Bits() const { return bits_; }

  void Advance(States now) override { now_ = now; }
  std::uint8_t Read8(Address address) override;
  void Write8(Address address, std::uint8_t value) override;

 private:
  std::uint16_t bits_ = 0;
  States now_ = 0;
  Observer observer_;
};

}  // namespace zq::sim
