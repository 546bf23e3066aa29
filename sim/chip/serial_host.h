#pragma once
// The far end of a serial channel with nothing between it and the chip (no USB adapter, no line
// faults): a UART at its own bit rate and character format that puts its characters on one wire
// and receives the chip's from the other. The board uses it for serial channel 0.

#include <cstdint>
#include <deque>
#include <optional>

#include "sim/chip/board.h"
#include "sim/chip/serial_wire.h"

namespace zq::sim {

// The UART format a host's line settings give (data bits clamped to 5-8, 1 or 2 stop bits).
UartFormat ToUartFormat(const HostLineFormat& format);

class Sci;

class SerialHost {
 public:
  // `to_chip` carries this end's characters, `to_host` the chip's; times are CPU states at `clock_hz`.
  SerialHost(SerialWire& to_chip, const SerialWire& to_host, double clock_hz);

  // The bit rate (0 keeps the current one) and format for what this end sends and receives from now on.
  void SetLine(int bit_rate, const HostLineFormat& format = {});
  // With a channel, this end sends and receives at that channel's bit rate and in its format as
  // they stand at each character (nullptr: SetLine's settings again).
  void Follow(const Sci* chip) { follow_ = chip; }
  // Queues `byte` on the wire behind this end's earlier ones, from `now` on.
  void Send(States now, std::uint8_t byte);
  // When the last byte queued has left the wire.
  States SendDone() const;
  // When the character the chip has begun to send will have arrived here, or kNever.
  States NextArrival() const;
  // Takes the characters completed by `now`.
  void Advance(States now);
  // The oldest byte received and not yet read, or none.
  std::optional<std::uint8_t> Poll();
  // Whether a byte is waiting to be read.
  bool HasByte() const { return !queue_.empty(); }
  // Characters received with a framing error (sent by the chip at another rate).
  std::uint64_t FramingErrors() const { return framing_errors_; }

 private:
  SerialWire& to_chip_;
  UartReceiver receiver_;
  double clock_hz_;
  double Bit() const;
  UartFormat Format() const;

  double bit_;
  UartFormat format_;
  const Sci* follow_ = nullptr;
  std::deque<std::uint8_t> queue_;
  std::uint64_t framing_errors_ = 0;
};

}  // namespace zq::sim
