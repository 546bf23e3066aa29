#pragma once
// A serial communication interface channel in asynchronous mode (channel 1 at 0xFFFFB8, channel 0
// at 0xFFFFB0).
//
// Registers from the channel's base: SMR, BRR, SCR, TDR, SSR, RDR, SCMR. A bit lasts 32 * 4^n * (N + 1) states
// (n: SMR clock select, N: BRR). Transmit: writing 0 to TDRE (after reading it as 1) hands TDR to
// the shift register as soon as it is free; TDRE rises again at that moment and TEND when a character
// ends with nothing more to send. Receive: the receiver samples the line (see serial_wire.h); a
// character received without error goes to RDR and sets RDRF. Errors set their flags together:
// ORER when a character completes while RDRF is still set (the new byte is lost, RDR keeps the
// unread one), FER for a stop bit sampled low, PER for a wrong parity bit; without an overrun a
// character in error still goes to RDR, but RDRF is not set. While ORER, FER or PER is set nothing
// more is received. The status flags are cleared only by
// writing 0 after reading them as 1.
//
// Interrupts: ERI while ORER, FER or PER is set and SCR.RIE, RXI while RDRF and RIE, TXI while
// TDRE and TIE, TEI while TEND and TEIE. Each request is raised at the interrupt controller when
// its flag and enable bit are both set and withdrawn as soon as either is cleared.

#include <cstdint>
#include <functional>

#include "sim/chip/chip_facts.h"
#include "sim/chip/peripheral.h"
#include "sim/chip/serial_wire.h"
#include "sim/cpu/device.h"

namespace zq::sim {

class Sci : public Peripheral {
 public:
  // Channel 1's registers (its base from the chip's facts); another channel's sit at the same
  // offsets from its own base.
  static constexpr Address kBase = chip::kSci1Base;
  static constexpr std::uint32_t kSize = 7;
  static constexpr Address kSmr = kBase + 0;
  static constexpr Address kBrr = kBase + 1;
  static constexpr Address kScr = kBase + 2;
  static constexpr Address kTdr = kBase + 3;
  static constexpr Address kSsr = kBase + 4;
  static constexpr Address kRdr = kBase + 5;
  static constexpr Address kScmr = kBase + 6;

  static constexpr std::uint8_t kTdre = 0x80;
  static constexpr std::uint8_t kRdrf = 0x40;
  static constexpr std::uint8_t kOrer = 0x20;
  static constexpr std::uint8_t kFer = 0x10;
  static constexpr std::uint8_t kPer = 0x08;
  static constexpr std::uint8_t kTend = 0x04;
  static constexpr std::uint8_t kMpb = 0x02;
  static constexpr std::uint8_t kMpbt = 0x01;
  static constexpr std::uint8_t kScrTie = 0x80;
  static constexpr std::uint8_t kScrRie = 0x40;
  static constexpr std::uint8_t kScrTe = 0x20;
  static constexpr std::uint8_t kScrRe = 0x10;
  static constexpr std::uint8_t kScrTeie = 0x04;

  // `rx` carries the host's characters to the chip, `tx` the chip's to the host; the registers
  // start at `base`, and the requests ERI, RXI, TXI, TEI are vectors `first_vector` to
  // `first_vector` + 3. Until connected to the board's wiring the channel is polled only.
  Sci(SerialWire& rx, SerialWire& tx, Address base = kBase, int first_vector = chip::kSci1FirstVector);
  Address base() const { return base_; }

  Footprint Declare() const override;
  // The board's wake-up and its interrupt controller.
  void Connect(const Wiring& wiring) override;
  // Chip reset: registers to their initial values, transmitter and receiver off.
  void Reset(States now, ResetCause cause) override;

  void Advance(States now) override;
  States NextEvent() const override;
  std::uint8_t Read8(Address address) override;
  void Write8(Address address, std::uint8_t value) override;

  // Called for every character the receiver completes (also those lost or in error).
  void SetReceiveObserver(std::function<void(const UartCharacter&)> observer) {
    receive_observer_ = std::move(observer);
  }
  // Called for every character the transmitter starts: its byte and start time.
  void SetTransmitObserver(std::function<void(std::uint8_t, double)> observer) {
    transmit_observer_ = std::move(observer);
  }

  // States per bit at the current SMR/BRR setting.
  double BitStates() const;
  UartFormat Format() const;
  // The registers as they stand (at this channel's addresses), without the side effects of a CPU read.
  std::uint8_t Peek(Address address) const;
  // The four requests as last reported, bit n for vector first_vector + n.
  std::uint8_t Requests() const { return reported_ & 0x0F; }
  // When the last character the transmitter started has left the wire.
  double TransmitIdleAt() const { return tx_end_; }
  // The receive line itself (the boot program measures the host's bit rate on it).
  const SerialWire& ReceiveLine() const { return rx_wire_; }

 private:
  void StartTransmit(double at);
  void Receive(States now);
  void ReceiveCharacter(const UartCharacter& c);
  void TransmitUpTo(States now);
  void NotifyIfEarlier(States before);
  // Raises and withdraws the interrupt requests that the flags and enable bits now give.
  void UpdateRequests();
  // When the character the receiver is on will be complete (kNoTime: none on the line). Cached:
  // the status register is polled far more often than characters arrive.
  double ReceiveDue() const;

  Address base_;
  ModuleRequest::Sink request_;
  int first_vector_;
  std::uint8_t reported_ = 0;  // low nibble: requesting, high nibble: enabled, as last reported
  SerialWire& rx_wire_;
  SerialWire& tx_wire_;
  UartReceiver receiver_;
  std::function<void(States)> wake_;
  std::function<void(const UartCharacter&)> receive_observer_;
  std::function<void(std::uint8_t, double)> transmit_observer_;

  States now_ = 0;
  std::uint8_t smr_ = 0x00;
  std::uint8_t brr_ = 0xFF;
  std::uint8_t scr_ = 0x00;
  std::uint8_t tdr_ = 0xFF;
  std::uint8_t ssr_ = 0x84;
  std::uint8_t rdr_ = 0x00;
  std::uint8_t scmr_ = 0x00;
  std::uint8_t read_as_one_ = 0;  // flags read as 1 since they were last written
  mutable double rx_due_ = kNoTime;
  mutable std::uint64_t rx_due_version_ = ~0ull;
  mutable std::uint64_t rx_due_epoch_ = ~0ull;
  std::uint64_t rx_epoch_ = 0;  // changes with the receiver's settings and position
  double quiet_until_ = 0;      // nothing happens on either side before this time
  std::uint64_t quiet_version_ = ~0ull;
  bool tsr_busy_ = false;
  double tx_end_ = 0;  // end of the character in the shift register
};

}  // namespace zq::sim
