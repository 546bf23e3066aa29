#include "sim/chip/serial_wire.h"

#include <algorithm>
#include <cmath>

namespace zq::sim {

WireFrame EncodeCharacter(double start, double bit, std::uint8_t data, const UartFormat& format) {
  WireFrame frame;
  frame.start = start;
  frame.bit = bit;
  frame.bits = format.FrameBits();
  std::uint32_t levels = 0;  // bit 0, the start bit, stays low
  int pos = 1;
  int ones = 0;
  for (int i = 0; i < format.data_bits; ++i, ++pos) {
    if ((data >> i) & 1u) {
      levels |= 1u << pos;
      ++ones;
    }
  }
  if (format.parity) {
    // Even parity makes the count of ones, parity bit included, even; odd parity makes it odd.
    const bool parity_bit = format.odd_parity ? (ones % 2 == 0) : (ones % 2 == 1);
    if (parity_bit) levels |= 1u << pos;
    ++pos;
  }
  for (int i = 0; i < format.stop_bits; ++i, ++pos) levels |= 1u << pos;
  frame.levels = levels;
  return frame;
}

void SerialWire::SetFaults(const std::vector<LineFault>& faults, double states_per_ms) {
  faults_.clear();
  for (const LineFault& f : faults) {
    if (f.direction == direction_) faults_.push_back(f);
  }
  states_per_ms_ = states_per_ms;
}

double SerialWire::Send(double earliest, double bit, std::uint8_t data, const UartFormat& format) {
  const std::uint64_t index = sent_++;
  ++version_;
  double start = std::max(earliest, sender_free_);
  sender_free_ = start + bit * format.FrameBits();
  const double sender_done = sender_free_;

  bool drop = false;
  bool duplicate = false;
  bool break_stop = false;
  for (const LineFault& f : faults_) {
    if (f.kind == LineFault::Kind::kSilence && index >= f.index) drop = true;
    if (f.index != index) continue;
    switch (f.kind) {
      case LineFault::Kind::kDelay: start += f.delay_ms * states_per_ms_; break;
      case LineFault::Kind::kDrop: drop = true; break;
      case LineFault::Kind::kReplace: data = f.value; break;
      case LineFault::Kind::kNoise:
        data ^= f.value;
        break_stop = break_stop || f.break_stop_bit;
        break;
      case LineFault::Kind::kDuplicate: duplicate = true; break;
      case LineFault::Kind::kSilence: break;
    }
  }
  if (drop) return sender_done;

  start = std::max(start, End());
  WireFrame frame = EncodeCharacter(start, bit, data, format);
  if (break_stop) frame.levels &= ~(1u << (format.SampledBits() - 1));
  frames_.push_back(frame);
  if (duplicate) {
    frame.start = frame.End();
    frames_.push_back(frame);
  }
  return sender_done;
}

std::size_t SerialWire::FirstEndingAfter(double t) const {
  // Receivers move forward through time: try the last answer and the few frames after it first.
  std::size_t i = std::min(hint_, frames_.size());
  if (i == frames_.size() || frames_[i].End() > t) {
    if (i == 0 || frames_[i - 1].End() <= t) return i;
  } else {
    for (int step = 0; step < 4 && i < frames_.size(); ++step, ++i) {
      if (frames_[i].End() > t) return hint_ = i;
    }
    if (i == frames_.size()) return hint_ = i;
  }
  const auto it = std::upper_bound(frames_.begin(), frames_.end(), t,
                                   [](double value, const WireFrame& f) { return value < f.End(); });
  return hint_ = static_cast<std::size_t>(it - frames_.begin());
}

bool SerialWire::LevelBefore(std::size_t i) const {
  if (i == 0) return true;
  const WireFrame& prev = frames_[i - 1];
  if (prev.End() < frames_[i].start) return true;  // idle gap between the characters
  return prev.LevelOfBit(prev.bits - 1);
}

bool SerialWire::Level(double t) const {
  const std::size_t i = FirstEndingAfter(t);
  if (i == frames_.size()) return true;
  const WireFrame& f = frames_[i];
  if (t < f.start) return true;
  const int bit = std::min(f.bits - 1, static_cast<int>(std::floor((t - f.start) / f.bit)));
  return f.LevelOfBit(bit);
}

double SerialWire::NextEdge(double from, bool rising) const {
  for (std::size_t i = FirstEndingAfter(from); i < frames_.size(); ++i) {
    const WireFrame& f = frames_[i];
    bool prev = LevelBefore(i);
    for (int b = 0; b < f.bits; ++b) {
      const bool cur = f.LevelOfBit(b);
      const double t = f.start + b * f.bit;
      if (prev != cur && cur == rising && t >= from) return t;
      prev = cur;
    }
    // A frame whose last bit is low (a broken stop bit) is followed by the idle level.
    const bool contiguous = i + 1 < frames_.size() && frames_[i + 1].start <= f.End();
    if (rising && !prev && !contiguous && f.End() >= from) return f.End();
  }
  return kNoTime;
}

double SerialWire::NextFallingEdge(double from) const { return NextEdge(from, false); }
double SerialWire::NextRisingEdge(double from) const { return NextEdge(from, true); }

void SerialWire::Forget(double t) {
  ++version_;
  while (!frames_.empty() && frames_.front().End() < t) {
    frames_.pop_front();
    if (hint_ > 0) --hint_;
  }
}

void SerialWire::Clear() {
  ++version_;
  hint_ = 0;
  frames_.clear();
  sender_free_ = 0;
}

UartCharacter SerialWire::Sample(double edge, double bit, const UartFormat& format) const {
  // The samples come in time order: find the frame under the first one, then walk forward.
  std::size_t i = FirstEndingAfter(edge);
  auto level = [&](double t) {
    while (i < frames_.size() && frames_[i].End() <= t) ++i;
    if (i == frames_.size() || t < frames_[i].start) return true;
    const WireFrame& f = frames_[i];
    return f.LevelOfBit(std::min(f.bits - 1, static_cast<int>(std::floor((t - f.start) / f.bit))));
  };
  UartCharacter c;
  int pos = 1;
  int ones = 0;
  for (int b = 0; b < format.data_bits; ++b, ++pos) {
    if (level(edge + (pos + 0.5) * bit)) {
      c.data |= static_cast<std::uint8_t>(1u << b);
      ++ones;
    }
  }
  if (format.parity) {
    const bool parity_bit = level(edge + (pos + 0.5) * bit);
    ones += parity_bit ? 1 : 0;
    c.parity_error = format.odd_parity ? (ones % 2 == 0) : (ones % 2 == 1);
    ++pos;
  }
  c.at = edge + (pos + 0.5) * bit;
  c.framing_error = !level(c.at);
  return c;
}

// The receiver takes the line being low as a start bit, also right after a stop bit sampled low (as
// the chip's channel does with a second stop bit of 0).
double UartReceiver::StartBit() const {
  return wire_.Level(search_from_) ? wire_.NextFallingEdge(search_from_) : search_from_;
}

std::optional<UartCharacter> UartReceiver::Next(double now, double bit, const UartFormat& format) {
  for (;;) {
    const double edge = StartBit();
    if (edge == kNoTime) return std::nullopt;
    const double start_sample = edge + 0.5 * bit;
    if (start_sample > now) return std::nullopt;
    if (wire_.Level(start_sample)) {  // a glitch, not a start bit
      search_from_ = start_sample;
      continue;
    }
    const UartCharacter c = wire_.Sample(edge, bit, format);
    if (c.at > now) return std::nullopt;
    search_from_ = c.at;
    return c;
  }
}

double UartReceiver::NextCompletion(double bit, const UartFormat& format) const {
  // Asked for before every step of the board; the answer changes only with the wire or the search.
  if (cache_.version != wire_.Version() || cache_.from != search_from_ || cache_.bit != bit ||
      cache_.bits != format.SampledBits()) {
    const double edge = StartBit();
    cache_ = {wire_.Version(), search_from_, bit, format.SampledBits(),
              edge == kNoTime ? kNoTime : edge + (format.SampledBits() - 0.5) * bit};
  }
  return cache_.due;
}

}  // namespace zq::sim
