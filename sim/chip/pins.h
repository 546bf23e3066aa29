#pragma once
// A pin's level as the chip and the outside world make it, and who is told of its changes.

#include "sim/cpu/device.h"

namespace zq::sim {

enum class PinLevel : char { kLow = '0', kHigh = '1', kFloating = 'z' };

class PinListener {
 public:
  virtual ~PinListener() = default;
  // `pin` changed to `level` at `at`.
  virtual void OnPin(int pin, PinLevel level, States at) = 0;
};

}  // namespace zq::sim
