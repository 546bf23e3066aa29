#pragma once
// One direction of the serial line as a signal: the characters on the wire with their start time
// and bit length, and receivers that sample it the way a UART does.
//
// A sender puts whole characters on the wire at its own bit rate; a receiver finds the falling edge
// of a start bit and samples every bit in its middle at its own bit rate. When the two rates agree
// the receiver sees the sent byte; when they do not it sees what a real UART would: a framing error,
// a garbled byte, or several bytes out of one. Times are CPU states, kept as double because a bit
// at the host's rate is rarely a whole number of states.

#include <cstdint>
#include <deque>
#include <limits>
#include <optional>
#include <vector>

#include "sim/chip/board_options.h"

namespace zq::sim {

inline constexpr double kNoTime = std::numeric_limits<double>::infinity();

// The shape of a character: start bit, 7 or 8 data bits (least significant first), an optional
// parity bit, 1 or 2 stop bits.
struct UartFormat {
  int data_bits = 8;
  bool parity = false;
  bool odd_parity = false;
  int stop_bits = 1;
  // Bits from the start bit to the (first) stop bit, which is the last one a receiver samples.
  int SampledBits() const { return 1 + data_bits + (parity ? 1 : 0) + 1; }
  int FrameBits() const { return SampledBits() + (stop_bits - 1); }
};

struct WireFrame {
  double start = 0;
  double bit = 0;            // states per bit
  std::uint32_t levels = 0;  // bit i set: the line is high during bit i
  int bits = 0;
  double End() const { return start + bit * bits; }
  bool LevelOfBit(int i) const { return ((levels >> i) & 1u) != 0; }
};

// A character as a receiver sampled it.
struct UartCharacter {
  std::uint8_t data = 0;
  bool framing_error = false;
  bool parity_error = false;
  double at = 0;  // the stop bit sample, when a UART reports the character
};

class SerialWire {
 public:
  explicit SerialWire(Direction direction) : direction_(direction) {}

  // Faults to apply to the characters sent on this wire (those of other directions are ignored);
  // `states_per_ms` converts their delays.
  void SetFaults(const std::vector<LineFault>& faults, double states_per_ms);

  // Puts one character on the wire: it starts at `earliest` or when the sender has finished the
  // character before, whichever is later. Returns the time at which the sender is done with it; a
  // fault can still delay, drop or change what the other end sees.
  double Send(double earliest, double bit, std::uint8_t data, const UartFormat& format);

  // The line level at `t` (high when idle).
  bool Level(double t) const;
  // The first falling edge at or after `from`, or kNoTime when none is on the wire yet.
  double NextFallingEdge(double from) const;
  // The first rising edge at or after `from` (kNoTime while the line stays low to the last frame).
  double NextRisingEdge(double from) const;
  // The time at which the last character on the wire has ended.
  double End() const { return frames_.empty() ? 0.0 : frames_.back().End(); }
  // When the sender is done with the last character it put on the wire.
  double SenderFree() const { return sender_free_; }
  // Changes whenever the characters on the wire change (for receivers that cache what they found).
  std::uint64_t Version() const { return version_; }
  // Forgets the characters that ended before `t` (no receiver will look at them again).
  void Forget(double t);
  void Clear();

  // Samples the character whose start bit falls at `edge`, `bit` states per bit.
  UartCharacter Sample(double edge, double bit, const UartFormat& format) const;

 private:
  // Index of the first frame that ends after `t`.
  std::size_t FirstEndingAfter(double t) const;
  bool LevelBefore(std::size_t frame_index) const;
  double NextEdge(double from, bool rising) const;

  Direction direction_;
  std::vector<LineFault> faults_;
  double states_per_ms_ = 16000.0;
  std::deque<WireFrame> frames_;
  std::uint64_t sent_ = 0;
  double sender_free_ = 0;  // when the sender's shift register is free again
  std::uint64_t version_ = 0;
  mutable std::size_t hint_ = 0;  // the last answer of FirstEndingAfter
};

// Builds the line levels of one character.
WireFrame EncodeCharacter(double start, double bit, std::uint8_t data, const UartFormat& format);

// A UART receiver on one wire: reports each character it completes, in order.
class UartReceiver {
 public:
  explicit UartReceiver(const SerialWire& wire) : wire_(wire) {}

  // Starts (or restarts) looking for start bits at `t`; earlier edges are ignored.
  void Restart(double t) { search_from_ = t; }
  // The next character completed by `now` at `bit` states per bit, or none.
  std::optional<UartCharacter> Next(double now, double bit, const UartFormat& format);
  // When the character now on the wire will be complete, or kNoTime.
  double NextCompletion(double bit, const UartFormat& format) const;

 private:
  double StartBit() const;

  const SerialWire& wire_;
  double search_from_ = 0;
  struct Cached {
    std::uint64_t version = ~0ull;
    double from = 0;
    double bit = 0;
    int bits = 0;
    double due = kNoTime;
  };
  mutable Cached cache_;
};

}  // namespace zq::sim
