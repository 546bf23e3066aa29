/*
 * Models an 8-bit up-counter without ticking it: the count is worked out on demand from a base
 * state, the count held at that base and the divider that TCSR selects. Advance moves the timer's
 * clock and turns the overflows passed on the way into the OVF flag, a reset request or an
 * interrupt report. Register accesses work at the time of the last Advance, so a caller must
 * advance the timer before it reads or writes.
 */
#include "sim/chip/watchdog.h"

#include "sim/chip/chip_facts.h"

namespace zq::sim {
namespace {
constexpr States kDividers[8] = {2, 32, 64, 128, 256, 512, 2048, 4096};
}

Footprint Watchdog::Declare() const {
  Footprint f;
  f.registers = {{kBase, kSize}};
  f.interrupts = {chip::kWoviVector};
  return f;
}

void Watchdog::Connect(const Wiring& wiring) {
  SetWake(wiring.wake);
  SetRequest(wiring.request);
}

void Watchdog::Reset(States now, ResetCause cause) {
  const bool by_watchdog = cause == ResetCause::kWatchdog;
  now_ = now;
  tcsr_ = 0x18;
  tcnt_at_base_ = 0;
  base_ = now;
  ovf_read_as_one_ = false;
  rstcsr_ = by_watchdog ? static_cast<std::uint8_t>(0x3F | kWrst) : 0x3F;
  request_.Forget();
  ReportInterrupt();
}

void Watchdog::ReportInterrupt() {
  const bool interval = !(tcsr_ & kWatchdogMode);
  const bool ovf = (tcsr_ & kOvf) != 0;
  // OVF counts here even with TME clear, so stopping the timer does not withdraw a request that is
  // still pending.
  request_.Report(chip::kWoviVector, interval && ((tcsr_ & kTme) || ovf), interval && ovf);
}

States Watchdog::Divider() const { return kDividers[tcsr_ & 0x07]; }

std::uint8_t Watchdog::Tcnt() const {
  if (!(tcsr_ & kTme)) return 0;
  return static_cast<std::uint8_t>(tcnt_at_base_ + (now_ - base_) / Divider());
}

States Watchdog::OverflowAt() const {
  if (!(tcsr_ & kTme)) return kNever;
  // With a count of 0xFE at state 100 and divider 2, two steps remain and the overflow falls at
  // state 104.
  return base_ + (256 - static_cast<States>(tcnt_at_base_)) * Divider();
}

void Watchdog::Rebase(States now) {
  // Keep the count and the phase of the count clock; move the base to the last count step.
  if (tcsr_ & kTme) {
    // The division drops the part of a step in progress, and the base keeps it: from base 100 with
    // divider 32, at state 170 two steps have passed, the base becomes 164 and 6 states of phase
    // remain.
    const States steps = (now - base_) / Divider();
    tcnt_at_base_ = static_cast<std::uint8_t>(tcnt_at_base_ + steps);
    base_ += steps * Divider();
  } else {
    tcnt_at_base_ = 0;
    base_ = now;
  }
}

void Watchdog::Advance(States now) {
  if (now > now_) now_ = now;
  // One call may pass several interval overflows; the base moves to the overflow itself, not to
  // now_, so the later ones stay in phase.
  while (tcsr_ & kTme) {
    const States overflow = OverflowAt();
    if (overflow > now_) break;
    // TCNT wrapped from 0xFF to 0x00.
    tcnt_at_base_ = 0;
    base_ = overflow;
    tcsr_ |= kOvf;
    if (tcsr_ & kWatchdogMode) {
      if (reset_request_) reset_request_(overflow);
      break;  // the chip is being reset; the board resets this timer too
    }
  }
  ReportInterrupt();
}

States Watchdog::NextEvent() const { return OverflowAt(); }

std::uint8_t Watchdog::Read8(Address address) {
  switch (address - kBase) {
    case 0:
      if (tcsr_ & kOvf) ovf_read_as_one_ = true;
      return tcsr_;
    case 1: return Tcnt();
    case 3: return rstcsr_;
    default: return 0xFF;
  }
}

std::uint16_t Watchdog::Read16(Address address) {
  const std::uint8_t hi = Read8(address & ~1u);
  return static_cast<std::uint16_t>((hi << 8) | Read8((address & ~1u) + 1));
}

void Watchdog::Write8(Address, std::uint8_t) { ++ignored_writes_; }

void Watchdog::Write16(Address address, std::uint16_t value) {
  const States before = NextEvent();
  const std::uint8_t key = static_cast<std::uint8_t>(value >> 8);
  const std::uint8_t low = static_cast<std::uint8_t>(value);
  const Address offset = (address & ~1u) - kBase;
  if (offset == 0 && key == 0x5A) {
    Rebase(now_);
    if (tcsr_ & kTme) {
      tcnt_at_base_ = low;
      base_ = now_;
    }
  } else if (offset == 0 && key == 0xA5) {
    // Must run before TCSR changes: the states already passed have to be counted with the old
    // divider.
    Rebase(now_);
    const bool was_running = (tcsr_ & kTme) != 0;
    std::uint8_t ovf = tcsr_ & kOvf;
    if (!(low & kOvf) && ovf_read_as_one_) {
      ovf = 0;  // OVF is cleared by writing 0 after reading it as 1
      ovf_read_as_one_ = false;
    }
    // Software cannot set OVF: the mask 0x67 drops it from the low byte, so writing 0xA5FF with
    // OVF clear leaves 0x7F.
    tcsr_ = static_cast<std::uint8_t>(ovf | (low & 0x67) | 0x18);
    if (!(tcsr_ & kTme)) {
      tcnt_at_base_ = 0;
      base_ = now_;
    } else if (!was_running) {
      base_ = now_;  // counting starts now
    }
  } else if (offset == 2 && key == 0xA5) {
    // The key A5 clears WRST; the manual writes A5 00, the low byte is not looked at.
    rstcsr_ &= static_cast<std::uint8_t>(~kWrst);
  } else if (offset == 2 && key == 0x5A) {
    rstcsr_ = static_cast<std::uint8_t>((rstcsr_ & kWrst) | (low & 0x40) | 0x3F);
  } else {
    ++ignored_writes_;
  }
  ReportInterrupt();
  const States next = NextEvent();
  // An overflow that moved closer is reported at once, since the time handed out earlier by
  // NextEvent would now be too late.
  if (next < before && wake_) wake_(next);
}

}  // namespace zq::sim
