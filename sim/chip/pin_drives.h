#pragma once
// Levels the outside world puts on pins at given times (a stimulus): each applied at the first
// instruction boundary at or after its time.

#include <cstddef>
#include <functional>
#include <vector>

#include "sim/cpu/device.h"

namespace zq::sim {

class Ports;

// A level the outside world puts on a pin from a simulated time on (a stimulus): high or low, or on
// an analogue input a voltage or the A/D converter's code for it.
struct PinDrive {
  enum class Kind : char { kLevel, kVolts, kCode };
  States at = 0;
  int pin = 0;  // a Ports pin number
  bool high = true;
  int line = 0;  // where it was given (a stimulus file's line), for messages
  Kind kind = Kind::kLevel;
  double value = 0;  // volts, or the code 0-1023
};

// The voltage a drive of an analogue input puts on it: its volts, or the middle of its code's step
// of `reference_volts` / 1024.
double AnalogVolts(const PinDrive& drive, double reference_volts);

class PinDrives : public Clocked {
 public:
  // Told of a drive of a pin that the chip drives as an output at that time.
  using OutputPinDriven = std::function<void(const PinDrive&)>;

  // `reference_volts`: the A/D converter's, for the drives given as a code.
  PinDrives(Ports& ports, double reference_volts) : ports_(ports), reference_(reference_volts) {}

  // Replaces the drives not yet applied; `drives` in any order (equal times keep theirs).
  void Set(std::vector<PinDrive> drives, OutputPinDriven on_output);

  void Advance(States now) override;
  States NextEvent() const override;

 private:
  Ports& ports_;
  double reference_;
  std::vector<PinDrive> drives_;  // in time order
  std::size_t next_ = 0;
  OutputPinDriven on_output_;
};

}  // namespace zq::sim
