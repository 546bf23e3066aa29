#pragma once
// Loop (b) of the simulator speed benchmark: a program on the whole board polls serial channel 1
// in a tight loop and answers every byte, while the host keeps the line busy.

#include "sim/cpu/device.h"

namespace zq::bench {

struct PollingResult {
  bool ok = false;  // the program ran and answered every byte right
  double states_per_second = 0;
  double instructions_per_second = 0;
};

PollingResult SerialPollingLoop(zq::sim::States states);

}  // namespace zq::bench
