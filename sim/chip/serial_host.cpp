#include "sim/chip/serial_host.h"

#include <algorithm>
#include <cmath>

#include "sim/chip/sci.h"

namespace zq::sim {
namespace {
constexpr int kDefaultBitRate = 9600;

States Ceil(double t) { return t == kNoTime ? kNever : static_cast<States>(std::ceil(t)); }
}  // namespace

UartFormat ToUartFormat(const HostLineFormat& format) {
  UartFormat f;
  f.data_bits = std::clamp(format.data_bits, 5, 8);
  f.parity = format.parity;
  f.odd_parity = format.odd_parity;
  f.stop_bits = format.stop_bits == 2 ? 2 : 1;
  return f;
}

SerialHost::SerialHost(SerialWire& to_chip, const SerialWire& to_host, double clock_hz)
    : to_chip_(to_chip), receiver_(to_host), clock_hz_(clock_hz), bit_(clock_hz / kDefaultBitRate) {}

void SerialHost::SetLine(int bit_rate, const HostLineFormat& format) {
  if (bit_rate > 0) bit_ = clock_hz_ / bit_rate;
  format_ = ToUartFormat(format);
}

double SerialHost::Bit() const { return follow_ != nullptr ? follow_->BitStates() : bit_; }
UartFormat SerialHost::Format() const { return follow_ != nullptr ? follow_->Format() : format_; }

void SerialHost::Send(States now, std::uint8_t byte) { to_chip_.Send(static_cast<double>(now), Bit(), byte, Format()); }

States SerialHost::SendDone() const { return Ceil(to_chip_.SenderFree()); }

States SerialHost::NextArrival() const { return Ceil(receiver_.NextCompletion(Bit(), Format())); }

void SerialHost::Advance(States now) {
  while (auto c = receiver_.Next(static_cast<double>(now), Bit(), Format())) {
    if (c->framing_error) ++framing_errors_;
    queue_.push_back(c->data);
  }
}

std::optional<std::uint8_t> SerialHost::Poll() {
  if (queue_.empty()) return std::nullopt;
  const std::uint8_t byte = queue_.front();
  queue_.pop_front();
  return byte;
}

}  // namespace zq::sim
