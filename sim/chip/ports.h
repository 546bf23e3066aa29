#pragma once
// I/O ports 1-9, A and B of the H8/306x group and the NMI pin, as pins that the chip, its modules or
// the outside world drive. Some port pins are also a module's input or output (chip::kSharedPins:
// P8.0 is IRQ0 ...): one pin, which the port and the module both read.
//
// Registers (chip_facts.h): DDR (1 = output) is write-only and reads as kDdrReads; DR keeps the
// output latch, and a read gives the latch for output bits and the pin's level for input bits;
// P2PCR, P4PCR and P5PCR switch on the pull-ups of input pins. Port 7 is input only (no DDR).
//
// A pin is driven by a module that has taken it as its output (DriveFromModule: a timer's compare
// output), else by the port while its DDR bit is 1 (its level is the latch bit), else by the outside
// world when something drives it (Drive), else pulled up when its PCR bit is set, else it floats and
// reads as chip::kFloatingInputReads. Reading DR gives the pin's level for a module's output. The NMI
// pin has no DDR; undriven it idles high.
//
// Listeners see every change of a pin's level with its simulated time (the modules that read a pin
// are told through the device list). Nothing here needs time by itself: the device has no events of
// its own.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "sim/chip/peripheral.h"
#include "sim/chip/pins.h"
#include "sim/cpu/device.h"

namespace zq::sim {

class Bus;

class Ports : public Peripheral {
 public:
  // Pin numbers: port p (0 for port 1 ... 10 for port B), bit b is pin 8 * p + b (where the port
  // has that bit); then NMI.
  static constexpr int kPortCount = 11;
  static constexpr int kNmiPin = 8 * kPortCount;
  static constexpr int kPinCount = kNmiPin + 1;

  Ports();
  // The ports' DDR, DR and PCR.
  Footprint Declare() const override;
  // Chip reset at `now`: DDR, DR and PCR to their reset values (all pins inputs). What the outside
  // world drives stays.
  void Reset(States now, ResetCause cause) override;

  // Whether `pin` exists on this chip; its name ("P4.2", "NMI"); the pin of a name (also "P42", or
  // the module function of a shared pin: "IRQ0" is P8.0), or -1.
  static bool Exists(int pin);
  static std::string Name(int pin);
  static int Find(std::string_view name);
  // The pin of port `port` ('1'-'9', 'A', 'B'), bit `bit`, or -1.
  static int PinOf(char port, int bit);
  // The pin of a shared pin's function ("IRQ0", "TIOCA0"), or -1.
  static int Shared(std::string_view function);
  // The functions a pin shares with modules, "/"-separated ("IRQ0"), or empty.
  static std::string Functions(int pin);

  // The outside world drives `pin` high or low from `at` on. Returns false when the chip drives
  // the pin as an output then: the outside level is kept and shows once the pin is an input.
  bool Drive(int pin, bool high, States at);
  // The outside world puts `volts` on `pin` (an analogue input, P7.n) until a Drive of the pin. The
  // pin's analogue level: that, else `reference` while it is high, else 0 V.
  void DriveAnalog(int pin, double volts);
  double Analog(int pin, double reference) const;
  // A module takes `pin` as its output (`driven`) at level `high`, or gives it back to the port.
  void DriveFromModule(int pin, bool driven, bool high, States at);
  // Whether the chip drives the pin (its DDR bit, or a module's output).
  bool IsOutput(int pin) const;
  PinLevel Level(int pin) const { return levels_[static_cast<std::size_t>(pin)]; }

  void AddListener(PinListener* listener) { listeners_.push_back(listener); }
  void RemoveListener(PinListener* listener) { std::erase(listeners_, listener); }

  void Advance(States now) override { now_ = now; }
  std::uint8_t Read8(Address address) override;
  void Write8(Address address, std::uint8_t value) override;

 private:
  // Recomputes the levels of port `port` (or the NMI pin for kPortCount) and tells the listeners of
  // changes at `at`.
  void Update(int port, States at);
  PinLevel Compute(int pin) const;

  States now_ = 0;
  std::uint8_t ddr_[kPortCount] = {};
  std::uint8_t dr_[kPortCount] = {};
  std::uint8_t pcr_[kPortCount] = {};
  std::uint8_t outside_driven_[kPortCount + 1] = {};  // bit set: the outside world drives the pin
  std::uint8_t outside_high_[kPortCount + 1] = {};    // its level then
  std::uint8_t module_driven_[kPortCount] = {};       // bit set: a module drives the pin as its output
  std::uint8_t module_high_[kPortCount] = {};
  std::vector<PinLevel> levels_;
  std::vector<double> analog_;  // volts, or negative: none
  std::vector<PinListener*> listeners_;
};

}  // namespace zq::sim
