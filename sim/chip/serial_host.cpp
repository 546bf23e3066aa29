/*
 * Puts outgoing bytes straight on one wire and carries the chip's characters from the UART
 * receiver through the adapter into a queue that Poll empties. Received bytes move only in
 * Advance, so it has to run up to the present before Poll can see them. Bit rate and format are
 * looked up at each use, from the followed channel or from SetLine's settings.
 */
#include "sim/chip/serial_host.h"

#include <algorithm>
#include <cmath>

#include "sim/chip/sci.h"

namespace zq::sim {
namespace {
constexpr int kDefaultBitRate = 9600;

// Rounds up because the receiver accepts a character only once its time is not after `now`: one
// due at 100.2 is ready at state 101, not 100. Infinity has to be caught before the cast, which is
// undefined for it.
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

SerialHost::SerialHost(SerialWire& to_chip, const SerialWire& to_host, double clock_hz, States adapter_latency)
    : to_chip_(to_chip),
      receiver_(to_host),
      clock_hz_(clock_hz),
      states_per_bit_(clock_hz / kDefaultBitRate),
      adapter_(adapter_latency) {}

void SerialHost::SetLine(int bit_rate, const HostLineFormat& format) {
  SetBitRate(bit_rate);
  format_ = ToUartFormat(format);
}

void SerialHost::SetBitRate(int bit_rate) {
  if (bit_rate > 0) states_per_bit_ = clock_hz_ / bit_rate;
}

// Offset 2 is SCR; Peek reads it without the side effects of a CPU read.
bool SerialHost::Following() const {
  // Until the firmware switches its transmitter or receiver on, this end keeps its own settings.
  return follow_ != nullptr && (follow_->Peek(follow_->base() + 2) & (Sci::kScrTe | Sci::kScrRe)) != 0;
}
double SerialHost::StatesPerBit() const { return Following() ? follow_->BitStates() : states_per_bit_; }
UartFormat SerialHost::Format() const { return Following() ? follow_->Format() : format_; }

void SerialHost::Send(States now, std::uint8_t byte) {
  to_chip_.Send(static_cast<double>(now), StatesPerBit(), byte, Format());
}

States SerialHost::SendDone() const { return Ceil(to_chip_.SenderFree()); }

States SerialHost::NextCompletion() const { return Ceil(receiver_.NextCompletion(StatesPerBit(), Format())); }

States SerialHost::NextArrival() const { return std::min(NextCompletion(), adapter_.NextDelivery()); }

void SerialHost::Advance(States now) {
  while (auto c = receiver_.Next(static_cast<double>(now), StatesPerBit(), Format())) {
    // A byte with a framing error is passed on too.
    adapter_.Arrive(c->data, Ceil(c->at));
    if (c->framing_error) ++framing_errors_;
    if (receive_observer_) receive_observer_(*c);
  }
  while (auto byte = adapter_.Take(now)) queue_.push_back(*byte);
}

void SerialHost::DropReceived() {
  adapter_.Clear();
  queue_.clear();
}

std::optional<std::uint8_t> SerialHost::Poll() {
  if (queue_.empty()) return std::nullopt;
  const std::uint8_t byte = queue_.front();
  queue_.pop_front();
  return byte;
}

}  // namespace zq::sim
