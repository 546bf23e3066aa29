#pragma once
// Loop (b) of the simulator speed benchmark: a program on the whole board polls serial channel 1
// in a tight loop and answers every byte, while the host keeps the line busy.

#include <chrono>
#include <cstdint>

#include "sim/cpu/device.h"

namespace zq::sim {
class Board;
}

namespace zq::bench {

struct PollingResult {
  bool ok = false;  // the program ran and did what it should
  double states_per_second = 0;
  double instructions_per_second = 0;
};

// Measures a board's speed from its creation to Result(): simulated states and instructions per
// wall second.
class BoardSpeed {
 public:
  explicit BoardSpeed(zq::sim::Board& board);
  PollingResult Result() const;

 private:
  zq::sim::Board& board_;
  zq::sim::States start_;
  std::uint64_t start_instructions_;
  std::chrono::steady_clock::time_point t0_;
};

PollingResult SerialPollingLoop(zq::sim::States states);

}  // namespace zq::bench
