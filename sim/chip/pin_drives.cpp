/*
 * Sorts a list of timed pin stimuli and applies them as time advances, with an index marking the
 * first one still pending.
 */
#include "sim/chip/pin_drives.h"

#include <algorithm>

#include "sim/chip/ports.h"

namespace zq::sim {

double AnalogVolts(const PinDrive& drive, double reference_volts) {
  // Code 512 with a reference of 5.12 V gives 512.5 * 5.12 / 1024 = 2.5625 V.
  return drive.kind == PinDrive::Kind::kCode ? (drive.value + 0.5) * reference_volts / 1024.0 : drive.value;
}

void PinDrives::Set(std::vector<PinDrive> drives, OutputPinDriven on_output) {
  std::stable_sort(drives.begin(), drives.end(), [](const PinDrive& a, const PinDrive& b) { return a.at < b.at; });
  drives_ = std::move(drives);
  next_ = 0;
  on_output_ = std::move(on_output);
}

States PinDrives::NextEvent() const { return next_ < drives_.size() ? drives_[next_].at : kNever; }

void PinDrives::Advance(States now) {
  // One call applies all the drives that are due, so a late Advance skips none.
  while (NextEvent() <= now) {
    const PinDrive& d = drives_[next_++];
    if (d.kind != PinDrive::Kind::kLevel) {
      ports_.DriveAnalog(d.pin, AnalogVolts(d, reference_));
    } else if (!ports_.Drive(d.pin, d.high, now) && on_output_) {
      on_output_(d);
    }
  }
}

}  // namespace zq::sim
