/*
 * Simulates a serial channel by computing when frames end instead of clocking single bits. Writing
 * registers starts frames and changes the format; Advance then finishes the frames that are due,
 * takes in received characters and updates the flags. UpdateRequests turns flags and enable bits
 * into interrupt reports, and NextEvent says when Advance is needed again. The receive time is
 * cached, so each change that affects it must also raise the epoch counter.
 */
#include "sim/chip/sci.h"

#include <algorithm>
#include <cmath>

#include "sim/chip/chip_facts.h"

namespace zq::sim {
namespace {

constexpr std::uint8_t kClearableFlags = Sci::kTdre | Sci::kRdrf | Sci::kOrer | Sci::kFer | Sci::kPer;
constexpr std::uint8_t kErrorFlags = Sci::kOrer | Sci::kFer | Sci::kPer;

States EventTime(double t) {
  if (t == kNoTime) return kNever;
  // Rounded up so that the event never comes before the frame has ended: 100.25 becomes 101.
  return static_cast<States>(std::ceil(t));
}

}  // namespace

Sci::Sci(SerialWire& rx, SerialWire& tx, Address base, int first_vector)
    : base_(base), first_vector_(first_vector), rx_wire_(rx), tx_wire_(tx), receiver_(rx) {}

Footprint Sci::Declare() const {
  Footprint f;
  f.registers = {{base_, kSize}};
  for (int n = 0; n < 4; ++n) f.interrupts.push_back(first_vector_ + n);
  return f;
}

void Sci::Connect(const Wiring& wiring) {
  wake_ = wiring.wake;
  request_ = wiring.request;
  // Forgets what was reported before, so that a new sink hears of every source that is already
  // enabled.
  reported_ = 0;
  UpdateRequests();
}

void Sci::UpdateRequests() {
  if (!request_) return;
  const bool rie = (scr_ & kScrRie) != 0;
  const bool tie = (scr_ & kScrTie) != 0;
  const bool teie = (scr_ & kScrTeie) != 0;
  // Bit n (requesting) and bit n + 4 (enabled) for source n.
  const bool enabled[4] = {rie, rie, tie, teie};
  const bool flag[4] = {(ssr_ & kErrorFlags) != 0, (ssr_ & kRdrf) != 0, (ssr_ & kTdre) != 0, (ssr_ & kTend) != 0};
  static_assert(chip::kSciEri == 0 && chip::kSciRxi == 1 && chip::kSciTxi == 2 && chip::kSciTei == 3);
  std::uint8_t now = 0;
  for (int n = 0; n < 4; ++n) {
    if (enabled[n]) now |= static_cast<std::uint8_t>(1u << (n + 4));
    if (enabled[n] && flag[n]) now |= static_cast<std::uint8_t>(1u << n);
  }
  const std::uint8_t changed = now ^ reported_;
  reported_ = now;
  for (int n = 0; n < 4; ++n) {
    // The mask picks the enabled and requesting bits of source n together. With only RIE set and
    // RDRF raised, the state is 0x32: source 0 is enabled, source 1 is enabled and requesting.
    // Coming from 0, both are reported.
    if (changed & (0x11u << n)) {
      request_(first_vector_ + n, (now >> (n + 4)) & 1, (now >> n) & 1);
    }
  }
}

void Sci::Reset(States now, ResetCause) {
  now_ = now;
  // Makes the cached receive time stale.
  ++rx_epoch_;
  quiet_until_ = 0;
  smr_ = 0x00;
  brr_ = 0xFF;
  scr_ = 0x00;
  tdr_ = 0xFF;
  ssr_ = 0x84;
  rdr_ = 0x00;
  scmr_ = 0x00;
  read_as_one_ = 0;
  tsr_busy_ = false;
  tx_end_ = static_cast<double>(now);
  UpdateRequests();
}

double Sci::BitStates() const {
  const int n = smr_ & 0x03;
  // With the low two bits of SMR at 1 and BRR at 12, a bit lasts 32 * 4 * 13 = 1664 states.
  return 32.0 * static_cast<double>(1u << (2 * n)) * (brr_ + 1);
}

UartFormat Sci::Format() const {
  UartFormat f;
  f.data_bits = (smr_ & 0x40) ? 7 : 8;
  f.parity = (smr_ & 0x20) != 0;
  f.odd_parity = (smr_ & 0x10) != 0;
  f.stop_bits = (smr_ & 0x08) ? 2 : 1;
  return f;
}

void Sci::Advance(States now) {
  if (now > now_) now_ = now;
  // The status register is polled far more often than anything happens on the line.
  if (static_cast<double>(now_) < quiet_until_ && rx_wire_.Version() == quiet_version_) return;
  if (tsr_busy_ && tx_end_ <= static_cast<double>(now_)) TransmitUpTo(now_);
  if ((scr_ & kScrRe) && ReceiveDue() <= static_cast<double>(now_)) Receive(now_);
  quiet_until_ = std::min(tsr_busy_ ? tx_end_ : kNoTime, (scr_ & kScrRe) ? ReceiveDue() : kNoTime);
  quiet_version_ = rx_wire_.Version();
  UpdateRequests();
}

double Sci::ReceiveDue() const {
  // The result depends on the wire, the bit rate, the format and the receiver's position. The
  // version covers the first and the epoch the others, so polling does not repeat the search.
  if (rx_due_version_ != rx_wire_.Version() || rx_due_epoch_ != rx_epoch_) {
    rx_due_ = receiver_.NextCompletion(BitStates(), Format());
    rx_due_version_ = rx_wire_.Version();
    rx_due_epoch_ = rx_epoch_;
  }
  return rx_due_;
}

States Sci::NextEvent() const {
  States next = kNever;
  if (tsr_busy_) next = EventTime(tx_end_);
  if (scr_ & kScrRe) next = std::min(next, EventTime(ReceiveDue()));
  return next;
}

void Sci::StartTransmit(double at) {
  tsr_busy_ = true;
  // The byte moves out of TDR here, so software may write the next one while this frame is still
  // being sent.
  ssr_ |= kTdre;
  ssr_ &= static_cast<std::uint8_t>(~kTend);
  const UartFormat format = Format();
  const double bit = BitStates();
  tx_wire_.Send(at, bit, tdr_, format);
  tx_end_ = at + bit * format.FrameBits();
  if (transmit_observer_) transmit_observer_(tdr_, at);
}

void Sci::TransmitUpTo(States now) {
  while (tsr_busy_ && tx_end_ <= static_cast<double>(now)) {
    if (!(ssr_ & kTdre) && (scr_ & kScrTe)) {
      // Starts at the end of the previous frame, not at the current time, so frames follow without
      // a gap even when Advance comes late.
      StartTransmit(tx_end_);  // the next byte was waiting in TDR
    } else {
      tsr_busy_ = false;
      ssr_ |= kTend;
    }
  }
}

void Sci::Receive(States now) {
  if (!(scr_ & kScrRe) || ReceiveDue() > static_cast<double>(now)) return;
  ++rx_epoch_;
  while (auto c = receiver_.Next(static_cast<double>(now), BitStates(), Format())) {
    if (!(ssr_ & kErrorFlags)) ReceiveCharacter(*c);
    // Otherwise reception has stopped until software clears the error flags: the character is lost.
    if (receive_observer_) receive_observer_(*c);
  }
}

void Sci::ReceiveCharacter(const UartCharacter& c) {
  // Each condition found in the character sets its own flag; several can come together.
  const bool overrun = (ssr_ & kRdrf) != 0;
  std::uint8_t errors = 0;
  if (overrun) errors |= kOrer;
  if (c.framing_error) errors |= kFer;
  if (c.parity_error) errors |= kPer;
  ssr_ |= errors;
  // An overrun keeps the unread byte in RDR whatever else went wrong; otherwise the character is
  // transferred, and RDRF rises only for one received without error.
  if (overrun) return;
  rdr_ = c.data;
  if (errors == 0) ssr_ |= kRdrf;
}

std::uint8_t Sci::Peek(Address address) const {
  // Rebased to the constants' base address, so the same cases serve a channel at any base.
  switch (address - base_ + kBase) {
    case kSmr: return smr_;
    case kBrr: return brr_;
    case kScr: return scr_;
    case kTdr: return tdr_;
    case kSsr: return ssr_;
    case kRdr: return rdr_;
    case kScmr: return scmr_;
    default: return 0xFF;
  }
}

std::uint8_t Sci::Read8(Address address) {
  // Remembers which flags software has seen set; a later write can clear only those.
  if (address - base_ + kBase == kSsr) read_as_one_ |= ssr_ & kClearableFlags;
  return Peek(address);
}

void Sci::NotifyIfEarlier(States before) {
  const States next = NextEvent();
  // Only an earlier event needs the call, since the current run could otherwise go past it.
  if (next < before && wake_) wake_(next);
}

void Sci::Write8(Address address, std::uint8_t value) {
  // Taken before any register changes, as the reference for NotifyIfEarlier.
  const States before = NextEvent();
  ++rx_epoch_;
  quiet_until_ = 0;
  switch (address - base_ + kBase) {
    case kSmr: smr_ = value; break;
    case kBrr: brr_ = value; break;
    case kScr: {
      const std::uint8_t old = scr_;
      scr_ = value;
      // A frame already being sent is not cut off: it keeps its end time, but no waiting byte
      // follows it.
      if ((old & kScrTe) && !(value & kScrTe)) ssr_ |= kTdre | kTend;
      if (!(old & kScrRe) && (value & kScrRe)) receiver_.Restart(static_cast<double>(now_));
      break;
    }
    case kTdr: tdr_ = value; break;
    case kSsr: {
      // A flag is cleared only if it was read as 1 and is now written as 0. One that rises between
      // the read and the write survives, because it was not yet seen.
      std::uint8_t clear = kClearableFlags & static_cast<std::uint8_t>(~value) & read_as_one_;
      if (!(scr_ & kScrTe)) clear &= static_cast<std::uint8_t>(~kTdre);  // TDRE stays 1 while TE is 0
      ssr_ &= static_cast<std::uint8_t>(~clear);
      read_as_one_ &= static_cast<std::uint8_t>(~clear);
      ssr_ = static_cast<std::uint8_t>((ssr_ & ~kMpbt) | (value & kMpbt));
      // Clearing TDRE hands over the byte in TDR. An idle transmitter sends it at once, which sets
      // TDRE again; a busy one leaves it for TransmitUpTo.
      if (clear & kTdre) {
        ssr_ &= static_cast<std::uint8_t>(~kTend);
        if (!tsr_busy_) StartTransmit(static_cast<double>(now_));
      }
      break;
    }
    case kScmr: scmr_ = value; break;
    default:  // RDR is read-only
      break;
  }
  // Runs after the switch so that requests reflect both the new enable bits and any flags the
  // write changed.
  UpdateRequests();
  NotifyIfEarlier(before);
}

}  // namespace zq::sim
