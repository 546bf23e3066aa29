#pragma once
// The far end of a serial channel: a UART at its own bit rate and character format that puts its
// characters on one wire and receives the chip's from the other, through a USB-serial adapter that
// holds what it receives for its latency (usb_adapter.h; none with a latency of 0). The board uses
// it for the host's end of serial channel 1 and for serial channel 0's far end.

#include <cstdint>
#include <deque>
#include <functional>
#include <optional>

#include "sim/chip/board_options.h"
#include "sim/chip/serial_wire.h"
#include "sim/chip/usb_adapter.h"
#include "sim/cpu/device.h"

namespace zq::sim {

class Sci;

// The UART format a host's line settings give (data bits clamped to 5-8, 1 or 2 stop bits).
UartFormat ToUartFormat(const HostLineFormat& format);

class SerialHost : public Clocked {
 public:
  // `to_chip` carries this end's characters, `to_host` the chip's; times are CPU states at
  // `clock_hz`, the adapter's latency in states.
  SerialHost(SerialWire& to_chip, const SerialWire& to_host, double clock_hz, States adapter_latency = 0);

  // The bit rate (0 keeps the current one) and format for what this end sends and receives from now on.
  void SetLine(int bit_rate, const HostLineFormat& format = {});
  // The bit rate alone (0 keeps the current one).
  void SetBitRate(int bit_rate);
  // With a channel, this end sends and receives at that channel's bit rate and in its format as
  // they stand at each character, once the firmware has switched its transmitter or receiver on (a
  // host set to whatever the firmware chose; before that, SetLine's); nullptr: SetLine's again.
  void Follow(const Sci* chip) { follow_ = chip; }
  // Queues `byte` on the wire behind this end's earlier ones, from `now` on.
  void Send(States now, std::uint8_t byte);
  // When the last byte queued has left the wire.
  States SendDone() const;
  // When the character the chip has begun to send will have arrived here (or at the adapter, which
  // may hold it longer), or the adapter hands over bytes it holds, or kNever.
  States NextArrival() const;
  // When the character the chip has begun to send will have been received by the UART, or kNever.
  States NextCompletion() const;
  // Takes the characters completed by `now`; those the adapter has handed over can be read.
  void Advance(States now) override;
  States NextEvent() const override { return NextArrival(); }
  // Called for every character the UART completes, as it sampled it.
  void SetReceiveObserver(std::function<void(const UartCharacter&)> observer) {
    receive_observer_ = std::move(observer);
  }
  // The oldest byte received and not yet read, or none.
  std::optional<std::uint8_t> Poll();
  bool HasReceived() const { return !queue_.empty(); }
  // Drops the bytes received and not yet read, including those the adapter still holds.
  void DropReceived();
  // Characters received with a framing error (sent by the chip at another rate).
  std::uint64_t FramingErrors() const { return framing_errors_; }

 private:
  bool Following() const;
  double StatesPerBit() const;
  UartFormat Format() const;

  SerialWire& to_chip_;
  UartReceiver receiver_;
  double clock_hz_;
  double states_per_bit_;  // at the current bit rate (rarely a whole number)
  UartFormat format_;
  const Sci* follow_ = nullptr;
  UsbAdapterReceiver adapter_;  // between the UART and what is read
  std::function<void(const UartCharacter&)> receive_observer_;
  std::deque<std::uint8_t> queue_;
  std::uint64_t framing_errors_ = 0;
};

}  // namespace zq::sim
