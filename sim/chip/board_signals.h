#pragma once
// The board's signals as waveforms: every port pin (a pin shared with a module, as P8.0 with IRQ0,
// is one wire under its port name), the NMI pin, the serial channels'
// TxD and RxD lines and one wire per interrupt request, written to a Value Change Dump with
// simulated time in ns as they change.
//
// Scopes: "ports" (P1.0 ... PB.7, z while an input floats), "pins" (NMI), "serial"
// (the board's SerialLines()), "interrupts" (each vector with a source, 1 while it requests).
// The serial lines are read from their wires, which hold the characters ahead of time: their edges
// are written up to the time of each other change, whenever the board is about to forget old
// characters, and at Finish(). Must stay alive while the board runs.

#include <cstdint>
#include <vector>

#include "sim/chip/board.h"
#include "sim/chip/ports.h"
#include "sim/chip/vcd_writer.h"

namespace zq::sim {

class BoardSignals : public PinListener {
 public:
  // Defines the wires with the board's present levels and writes the header.
  BoardSignals(Board& board, VcdWriter& vcd);
  // Writes the serial lines' edges up to `now`.
  void Sync(States now);
  // Everything up to the board's time, then the end time; flushes.
  void Finish();

  void OnPin(int pin, PinLevel level, States at) override;

 private:
  std::uint64_t Ns(double states) const;
  void OnRequests(std::uint64_t requests);

  struct Line {
    const SerialWire* wire;
    int id;
    double done;  // edges up to here are written
  };
  Board& board_;
  VcdWriter& vcd_;
  std::vector<int> pin_ids_;     // by pin number, -1 for none
  std::vector<int> vector_ids_;  // by vector, -1 for none
  std::vector<Line> lines_;
  std::uint64_t requests_ = 0;
};

}  // namespace zq::sim
