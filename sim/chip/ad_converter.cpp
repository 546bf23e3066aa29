/*
 * Models a conversion as one timed event: next_ holds the time at which the current one ends. A
 * write that raises ADST has StartConversion set it, Advance calls Complete for each end that has
 * been reached, and Complete samples the pin, stores the result and then goes idle or starts the
 * next channel. Register writes act at now_, the latest time given, so the converter must be
 * advanced before them.
 */
#include "sim/chip/ad_converter.h"

#include <array>
#include <cmath>
#include <string>

#include "sim/chip/chip_facts.h"
#include "sim/chip/io_registers.h"
#include "sim/chip/ports.h"

namespace zq::sim {
namespace {

constexpr const char* kExternalTrigger = "A/D converter: external trigger (ADCR.TRGE, ADTRG)";

// Register offsets from chip::kAdBase.
enum : Address { kAdcsr = 8, kAdcr = 9 };
// ADCSR bits.
constexpr std::uint8_t kAdf = 0x80;
constexpr std::uint8_t kAdie = 0x40;
constexpr std::uint8_t kAdst = 0x20;
constexpr std::uint8_t kScan = 0x10;
constexpr std::uint8_t kCks = 0x08;
constexpr std::uint8_t kTrge = 0x80;  // ADCR

// The pin of ANn.
int AnalogPin(int n) {
  static const auto pins = [] {
    std::array<int, chip::kAdChannels> p{};
    for (int i = 0; i < chip::kAdChannels; ++i)
      p[static_cast<std::size_t>(i)] = Ports::Shared("AN" + std::to_string(i));
    return p;
  }();
  return pins[static_cast<std::size_t>(n)];
}

}  // namespace

AdConverter::AdConverter(double reference_volts) : reference_(reference_volts) { Reset(0, ResetCause::kPowerOn); }

Footprint AdConverter::Declare() const {
  Footprint f;
  f.registers = {{chip::kAdBase, kSize}};
  f.interrupts = {chip::kAdiVector};
  f.module_stop = chip::kMstpAd;
  return f;
}

void AdConverter::Connect(const Wiring& wiring) {
  wiring_ = wiring;
  request_.SetSink(wiring.request);
}

void AdConverter::Reset(States now, ResetCause) {
  now_ = now;
  next_ = kNever;
  held_ = 0;
  stopped_ = false;
  channel_ = 0;
  for (std::uint16_t& r : addr_) r = 0;
  adcsr_ = IoRegisters::ResetValue(chip::kAdBase + kAdcsr);
  adcr_ = IoRegisters::ResetValue(chip::kAdBase + kAdcr);
  adf_read_ = false;
  low_latch_ = 0;
  request_.Forget();
  Report();
}

std::uint16_t AdConverter::Code(double volts) const {
  // Negated comparisons, so that NaN also gives 0 and a reference of 0 never reaches the division.
  if (!(reference_ > 0) || !(volts > 0)) return 0;
  // A voltage on a step's boundary (0.75 of the reference) is that step, whatever the rounding.
  const double code = std::floor(volts / reference_ * (kMaxCode + 1) + 1e-9);
  // With a 5 V reference, 3.75 V gives 0.75 * 1024 = 768; 5 V gives 1024, which is limited to
  // 1023.
  return static_cast<std::uint16_t>(code > kMaxCode ? kMaxCode : code);
}

// A scan starts at AN0 or AN4: with CH = 6 it takes the channels 4, 5 and 6.
int AdConverter::FirstChannel() const {
  const int ch = adcsr_ & 0x07;
  return (adcsr_ & kScan) ? ch & 0x04 : ch;
}

int AdConverter::LastChannel() const { return adcsr_ & 0x07; }

void AdConverter::StartConversion(States at) {
  next_ = at + chip::kAdConversionStates[(adcsr_ & kCks) ? 1 : 0];
  if (wiring_.wake) wiring_.wake(next_);
}

void AdConverter::Complete(States at) {
  const double volts = wiring_.ports ? wiring_.ports->Analog(AnalogPin(channel_), reference_) : 0.0;
  addr_[channel_ & 0x03] = static_cast<std::uint16_t>(Code(volts) << 6);
  if (!(adcsr_ & kScan)) {
    adcsr_ = static_cast<std::uint8_t>((adcsr_ | kAdf) & ~kAdst);
    next_ = kNever;
  } else {
    // Not a test for equality: software may lower CH during a scan, and a channel already past the
    // new last one must end the round.
    if (channel_ >= LastChannel()) {
      adcsr_ |= kAdf;
      channel_ = FirstChannel();
    } else {
      ++channel_;
    }
    // Counted from `at`, not now_, so that a late Advance does not shift the later conversions.
    StartConversion(at);
  }
  Report();
}

void AdConverter::Advance(States now) {
  if (now > now_) now_ = now;
  while (next_ <= now_) Complete(next_);
}

void AdConverter::SetStopped(States now, bool stopped) {
  Advance(now);
  // A repeated stop must end here: next_ is kNever by then, and held_ would be overwritten with 0.
  if (stopped == stopped_) return;
  stopped_ = stopped;
  if (stopped) {
    // Advance has completed what was due, so the rest is above 0: an end at 1000 stopped at 900
    // leaves 100, and going on at 5000 ends it at 5100.
    held_ = next_ == kNever ? 0 : next_ - now_;
    next_ = kNever;
  } else if (held_ != 0) {
    next_ = now_ + held_;
    held_ = 0;
    if (wiring_.wake) wiring_.wake(next_);
  }
}

void AdConverter::Report() {
  const bool enabled = (adcsr_ & kAdie) != 0;
  request_.Report(chip::kAdiVector, enabled, enabled && (adcsr_ & kAdf));
}

std::uint8_t AdConverter::Read8(Address address) {
  const Address offset = address - chip::kAdBase;
  if (offset == kAdcsr) {
    if (adcsr_ & kAdf) adf_read_ = true;
    return adcsr_;
  }
  if (offset == kAdcr) return adcr_;
  const std::uint16_t value = addr_[offset / 2];
  if (offset % 2 == 0) {
    // The low byte is kept along with the high byte, so that a conversion ending between the two
    // byte reads cannot mix two results.
    low_latch_ = static_cast<std::uint8_t>(value);
    return static_cast<std::uint8_t>(value >> 8);
  }
  return low_latch_;
}

std::uint16_t AdConverter::Read16(Address address) {
  const Address offset = (address & ~1u) - chip::kAdBase;
  if (offset < kAdcsr) return addr_[offset / 2];
  return Device::Read16(address);
}

void AdConverter::Write8(Address address, std::uint8_t value) {
  const Address offset = address - chip::kAdBase;
  if (offset == kAdcr) {
    adcr_ = static_cast<std::uint8_t>(value | 0x7F);
    if (value & kTrge) {
      if (wiring_.notice) wiring_.notice(kExternalTrigger);
    }
    return;
  }
  if (offset != kAdcsr) return;  // ADDRA-ADDRD are read-only
  Advance(now_);
  const bool was_running = (adcsr_ & kAdst) != 0;
  // ADF is cleared by writing 0 after reading it as 1; writing 1 leaves it as it is.
  bool adf = (adcsr_ & kAdf) != 0;
  if (adf && adf_read_ && !(value & kAdf)) {
    adf = false;
    adf_read_ = false;
  }
  adcsr_ = static_cast<std::uint8_t>((value & ~kAdf) | (adf ? kAdf : 0));
  const bool runs = (adcsr_ & kAdst) != 0;
  // Only the change of ADST from 0 to 1 starts at the first channel; writing 1 again leaves a
  // running conversion alone.
  if (runs && !was_running) {
    channel_ = FirstChannel();
    held_ = 0;
    if (stopped_) {
      held_ = chip::kAdConversionStates[(adcsr_ & kCks) ? 1 : 0];
    } else {
      StartConversion(now_);
    }
  } else if (!runs) {
    next_ = kNever;  // stopped by software: the conversion in progress is lost
    held_ = 0;
  }
  Report();
}

}  // namespace zq::sim
