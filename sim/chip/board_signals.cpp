/*
 * Turns pin, serial and interrupt activity into one time-ordered stream of value changes. The
 * constructor registers each wire with its present level, ends the definitions and only then
 * attaches the observers. Serial edges have no callback here, so Sync looks them up on the wires,
 * and the pin and request callbacks run it first to keep earlier serial edges ahead of their own
 * changes.
 */
#include "sim/chip/board_signals.h"

#include <algorithm>
#include <cmath>

#include "sim/chip/chip_facts.h"
#include "sim/chip/interrupt_controller.h"
#include "sim/chip/serial_wire.h"

namespace zq::sim {
namespace {

constexpr const char* kPortScope = "ports";
constexpr const char* kPinScope = "pins";
constexpr const char* kSerialScope = "serial";
constexpr const char* kInterruptScope = "interrupts";

}  // namespace

BoardSignals::BoardSignals(Board& board, VcdWriter& vcd)
    : board_(board),
      vcd_(vcd),
      pin_ids_(static_cast<std::size_t>(Ports::kPinCount), -1),
      vector_ids_(static_cast<std::size_t>(chip::kVectorCount), -1) {
  Ports& ports = board.ports();
  for (int pin = 0; pin < Ports::kPinCount; ++pin) {
    if (!Ports::Exists(pin)) continue;
    pin_ids_[static_cast<std::size_t>(pin)] = vcd.AddWire(pin < Ports::kNmiPin ? kPortScope : kPinScope,
                                                          Ports::Name(pin), static_cast<char>(ports.Level(pin)));
  }
  const double now = static_cast<double>(board.Now());
  for (const SerialLine& l : board.SerialLines()) {
    const bool high = l.wire->Level(now);
    lines_.push_back(Line{l.wire, vcd.AddWire(kSerialScope, l.name, high ? '1' : '0'), now});
  }
  // The starting levels double as the baseline that OnRequests compares with, so its first call
  // writes only real changes.
  requests_ = board.interrupts().Requests();
  for (const chip::VectorFact& v : chip::kVectorSources) {
    vector_ids_[static_cast<std::size_t>(v.vector)] =
        vcd.AddWire(kInterruptScope, v.name, ((requests_ >> v.vector) & 1) ? '1' : '0');
  }
  vcd.Begin();
  ports.AddListener(this);
  board.interrupts().SetRequestObserver([this](std::uint64_t r) { OnRequests(r); });
  board.SetHistoryObserver([this](States t) { Sync(t); });
}

// Rounds to the nearest ns: at 16 MHz a state lasts 62.5 ns, so state 1 becomes 63 and state 2
// becomes 125.
std::uint64_t BoardSignals::Ns(double states) const {
  return static_cast<std::uint64_t>(std::llround(states * 1e9 / board_.clock_hz()));
}

void BoardSignals::Sync(States now) {
  const double until = static_cast<double>(now);
  for (Line& l : lines_) {
    // The earlier of the next edges of either kind gives the level, so that characters put on the
    // wire with a start a little before the time written last cost at most their first edge.
    for (;;) {
      const double fall = l.wire->NextFallingEdge(l.done);
      const double rise = l.wire->NextRisingEdge(l.done);
      const double edge = std::min(fall, rise);
      if (edge == kNoTime || edge > until) break;
      // Moves the search just past this edge, so that the loop advances.
      l.done = std::nextafter(edge, kNoTime);
      vcd_.Change(l.id, edge == rise ? '1' : '0', Ns(edge));
    }
    // Never moves back: after an edge exactly at `until`, `done` already lies just beyond it.
    l.done = std::max(l.done, until);
  }
}

void BoardSignals::Finish() {
  Sync(board_.Now());
  vcd_.Finish(Ns(static_cast<double>(board_.Now())));
}

void BoardSignals::OnPin(int pin, PinLevel level, States at) {
  Sync(at);
  vcd_.Change(pin_ids_[static_cast<std::size_t>(pin)], static_cast<char>(level), Ns(static_cast<double>(at)));
}

void BoardSignals::OnRequests(std::uint64_t requests) {
  const States now = board_.Now();
  Sync(now);
  // From 0b0110 to 0b0011, `changed` is 0b0101: vector 0 rises, vector 2 falls, and vector 1 is
  // not written again.
  const std::uint64_t changed = requests ^ requests_;
  requests_ = requests;
  for (int v = 0; v < chip::kVectorCount; ++v) {
    const int id = vector_ids_[static_cast<std::size_t>(v)];
    if (id >= 0 && ((changed >> v) & 1))
      vcd_.Change(id, ((requests >> v) & 1) ? '1' : '0', Ns(static_cast<double>(now)));
  }
}

}  // namespace zq::sim
