#pragma once
// I/O ports 1-9, A and B of the H8/306x group, and the NMI and IRQ0-IRQ5 pins, as pins that the
// chip or the outside world drives.
//
// Registers (chip_facts.h): DDR (1 = output) is write-only and reads as kDdrReads; DR keeps the
// output latch, and a read gives the latch for output bits and the pin's level for input bits;
// P2PCR, P4PCR and P5PCR switch on the pull-ups of input pins. Port 7 is input only (no DDR).
//
// A pin is driven by the chip while its DDR bit is 1 (its level is the latch bit); otherwise by the
// outside world when something drives it (Drive), else pulled up when its PCR bit is set, else it
// floats and reads as chip::kFloatingInputReads. The NMI and IRQ pins have no DDR: what drives them
// goes on to the interrupt controller; undriven they idle high.
//
// Listeners see every change of a pin's level with its simulated time. Nothing here needs time by
// itself: the device has no events of its own.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "sim/chip/peripheral.h"
#include "sim/chip/pins.h"
#include "sim/cpu/device.h"

namespace zq::sim {

class Bus;
class InterruptController;

class Ports : public Peripheral {
 public:
  // Pin numbers: port p (0 for port 1 ... 10 for port B), bit b is pin 8 * p + b (where the port
  // has that bit); then NMI and IRQ0-IRQ5.
  static constexpr int kPortCount = 11;
  static constexpr int kNmiPin = 8 * kPortCount;
  static constexpr int kFirstIrqPin = kNmiPin + 1;
  static constexpr int kPinCount = kFirstIrqPin + 6;

  explicit Ports(InterruptController& interrupts);
  // The ports' DDR, DR and PCR.
  Footprint Declare() const override;
  // Chip reset at `now`: DDR, DR and PCR to their reset values (all pins inputs). What the outside
  // world drives stays.
  void Reset(States now, ResetCause cause) override;

  // Whether `pin` exists on this chip; its name ("P4.2", "NMI", "IRQ0"); the pin of a name (also
  // "P42"), or -1.
  static bool Exists(int pin);
  static std::string Name(int pin);
  static int Find(std::string_view name);

  // The outside world drives `pin` high or low from `at` on. Returns false when the chip drives
  // the pin as an output then: the outside level is kept and shows once the pin is an input.
  bool Drive(int pin, bool high, States at);
  bool IsOutput(int pin) const;
  PinLevel Level(int pin) const { return levels_[static_cast<std::size_t>(pin)]; }

  void AddListener(PinListener* listener) { listeners_.push_back(listener); }
  void RemoveListener(PinListener* listener) { std::erase(listeners_, listener); }

  void Advance(States now) override { now_ = now; }
  std::uint8_t Read8(Address address) override;
  void Write8(Address address, std::uint8_t value) override;

 private:
  // Recomputes the levels of port `port` (or the interrupt pins for kPortCount) and tells the
  // listeners of changes at `at`.
  void Update(int port, States at);
  PinLevel Compute(int pin) const;

  InterruptController& interrupts_;
  States now_ = 0;
  std::uint8_t ddr_[kPortCount] = {};
  std::uint8_t dr_[kPortCount] = {};
  std::uint8_t pcr_[kPortCount] = {};
  std::uint8_t outside_driven_[kPortCount + 1] = {};  // bit set: the outside world drives the pin
  std::uint8_t outside_high_[kPortCount + 1] = {};    // its level then
  std::vector<PinLevel> levels_;
  std::vector<PinListener*> listeners_;
};

}  // namespace zq::sim
