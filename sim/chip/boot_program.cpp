/*
 * Acts out the chip's boot dialogue as a phase machine that works the SCI through its registers.
 * It times low pulses to find the host's bit rate, confirms it, takes a two-byte size and the
 * program bytes into RAM with an echo for each, erases the flash and hands over through the start
 * callback. The owner calls Advance at the time NextEvent gives; after the measuring phase that is
 * wake_at_, which OnReceived and FlushTransmit can pull earlier.
 */
#include "sim/chip/boot_program.h"

#include <algorithm>
#include <cmath>

namespace zq::sim {
namespace {

constexpr double kMeasureTolerance = 0.03;  // measured bit time vs. a supported rate
constexpr double kRateTolerance = 0.025;    // reachable bit rate vs. the host's
constexpr std::uint8_t kErrorFlags = Sci::kOrer | Sci::kFer | Sci::kPer;

States Ceil(double t) { return t == kNoTime ? kNever : static_cast<States>(std::ceil(t)); }

}  // namespace

BootProgram::BootProgram(BootOptions options, double clock_hz, Sci& sci, Flash& flash, std::uint8_t* ram,
                         Address ram_base, std::uint32_t ram_size, std::function<void(Address)> start)
    : options_(options),
      clock_hz_(clock_hz),
      sci_(sci),
      flash_(flash),
      ram_(ram),
      ram_base_(ram_base),
      ram_size_(ram_size),
      start_(std::move(start)) {}

void BootProgram::Restart(States now) {
  now_ = now;
  phase_ = Phase::kMeasuring;
  wake_at_ = kNever;
  scan_from_ = static_cast<double>(now);
  zeros_ = 0;
  zeros_rate_ = 0;
  locked_rate_ = 0;
  size_ = 0;
  received_ = 0;
  transmit_.clear();
}

void BootProgram::Halt() {
  phase_ = Phase::kHalted;
  wake_at_ = kNever;
  transmit_.clear();
}

// While measuring, the next event is the end of the next low pulse plus the reaction time. This
// has to agree with the test in Measure, or an event would be due that Measure does not consume.
States BootProgram::NextEvent() const {
  if (phase_ != Phase::kMeasuring) return wake_at_;
  const SerialWire& line = sci_.ReceiveLine();
  const double edge = line.NextFallingEdge(scan_from_);
  if (edge == kNoTime) return wake_at_;
  const States rise = Ceil(line.NextRisingEdge(edge));
  return rise == kNever ? wake_at_ : std::min(wake_at_, rise + kReactionStates);
}

// Only schedules the reaction; Advance fetches the byte from the SCI later. Other phases ignore
// it, so a stray byte cannot cut the erase time short.
void BootProgram::OnReceived(const UartCharacter& c) {
  switch (phase_) {
    case Phase::kConfirm:
    case Phase::kSizeHigh:
    case Phase::kSizeLow:
    case Phase::kProgram: wake_at_ = std::min(wake_at_, Ceil(c.at) + kReactionStates); break;
    default: break;
  }
}

void BootProgram::Measure(States now) {
  const SerialWire& line = sci_.ReceiveLine();
  for (;;) {
    const double edge = line.NextFallingEdge(scan_from_);
    if (edge == kNoTime) return;
    const double rise = line.NextRisingEdge(edge);
    if (rise == kNoTime || Ceil(rise) + kReactionStates > now) return;
    // Moved on before the pulse is judged, so each continue below goes to the next pulse.
    scan_from_ = rise;
    // A 0x00 character keeps the line low for 9 bit times.
    const double bit = (rise - edge) / 9.0;
    // A low time of 15000 states gives 1666.67 per bit, which at 16 MHz is 9600 bits per second;
    // 3% allows 50 states either way.
    int rate = 0;
    for (int r : kRates) {
      const double expected = clock_hz_ / r;
      if (std::fabs(bit - expected) <= kMeasureTolerance * expected) rate = r;
    }
    if (rate == 0) {
      zeros_ = 0;
      continue;
    }
    if (rate == zeros_rate_) {
      ++zeros_;
    } else {
      zeros_rate_ = rate;
      zeros_ = 1;
    }
    if (zeros_ < kZerosToLock) continue;

    // For 9600 at 16 MHz the quotient 52.08 rounds to 52, so n is 51 and the reached rate 9615.4,
    // 0.16% off. n also has to fit the 8-bit rate register.
    const long n = std::lround(clock_hz_ / (32.0 * rate)) - 1;
    const double reached = n >= 0 ? clock_hz_ / (32.0 * static_cast<double>(n + 1)) : 0.0;
    if (n < 0 || n > 255 || std::fabs(reached / rate - 1.0) > kRateTolerance) {
      zeros_ = 0;  // cannot lock to this rate at this clock: no answer
      continue;
    }
    // The SCI is brought up to now first, then format and rate change with transmitter and
    // receiver off. Send needs the transmitter on, so it comes last.
    sci_.Advance(now);
    sci_.Write8(Sci::kScr, 0x00);
    sci_.Write8(Sci::kSmr, 0x00);
    sci_.Write8(Sci::kBrr, static_cast<std::uint8_t>(n));
    sci_.Write8(Sci::kScr, Sci::kScrTe | Sci::kScrRe);
    locked_rate_ = rate;
    phase_ = Phase::kConfirm;
    Send(0x00);
    return;
  }
}

void BootProgram::Send(std::uint8_t byte) {
  transmit_.push_back(byte);
  FlushTransmit();
}

void BootProgram::FlushTransmit() {
  while (!transmit_.empty()) {
    if (!(sci_.Read8(Sci::kSsr) & Sci::kTdre)) {
      wake_at_ = std::min(wake_at_, Ceil(sci_.TransmitIdleAt()));
      return;
    }
    sci_.Write8(Sci::kTdr, transmit_.front());
    // Zero in the TDRE position alone clears that flag and starts the byte; the ones leave the
    // other flags as they are.
    sci_.Write8(Sci::kSsr, static_cast<std::uint8_t>(~Sci::kTdre));
    transmit_.pop_front();
  }
}

void BootProgram::HandleByte(std::uint8_t byte) {
  switch (phase_) {
    case Phase::kConfirm:
      if (byte == 0x55) {
        Send(0xAA);
        phase_ = Phase::kSizeHigh;
      }
      break;  // the rest of the 0x00 run, or anything else: no answer
    case Phase::kSizeHigh:
      size_ = static_cast<std::uint16_t>(byte << 8);
      Send(byte);
      phase_ = Phase::kSizeLow;
      break;
    case Phase::kSizeLow: {
      size_ = static_cast<std::uint16_t>(size_ | byte);
      const Address load = options_.load_address;
      // With the default load address 0xFFF300 the limit 0xFFF700 leaves room for 1024 bytes. A
      // size of 0 or one too large gets no second echo, and the dialogue stops until Restart.
      const bool fits =
          size_ > 0 && load >= ram_base_ && load + size_ <= kBootAreaEnd && load + size_ <= ram_base_ + ram_size_;
      if (!fits) {
        phase_ = Phase::kStopped;
        break;
      }
      Send(byte);
      received_ = 0;
      phase_ = Phase::kProgram;
      break;
    }
    case Phase::kProgram:
      // The size check keeps this index inside the RAM; the default load address starts at offset
      // 0x3F0.
      ram_[options_.load_address - ram_base_ + received_] = byte;
      ++received_;
      Send(byte);
      if (received_ == size_) {
        phase_ = Phase::kErasing;
        wake_at_ = now_ + static_cast<States>(std::llround(options_.erase_ms * clock_hz_ / 1000.0));
      }
      break;
    default: break;
  }
}

void BootProgram::Advance(States now) {
  if (now > now_) now_ = now;
  if (phase_ == Phase::kHalted || phase_ == Phase::kHandedOver) return;
  if (phase_ == Phase::kMeasuring) {
    Measure(now_);
    return;
  }
  if (wake_at_ > now_) return;
  // Cleared before the work, because the steps below re-arm it with min and would otherwise keep
  // the expired time.
  wake_at_ = kNever;
  sci_.Advance(now_);
  FlushTransmit();
  switch (phase_) {
    case Phase::kConfirm:
    case Phase::kSizeHigh:
    case Phase::kSizeLow:
    case Phase::kProgram: {
      const std::uint8_t ssr = sci_.Read8(Sci::kSsr);
      if (ssr & kErrorFlags) {
        // A byte received with an error gets no answer; clear the flags so reception goes on.
        sci_.Write8(Sci::kSsr, static_cast<std::uint8_t>(~kErrorFlags));
      } else if (ssr & Sci::kRdrf) {
        const std::uint8_t byte = sci_.Read8(Sci::kRdr);
        sci_.Read8(Sci::kSsr);
        sci_.Write8(Sci::kSsr, static_cast<std::uint8_t>(~Sci::kRdrf));
        HandleByte(byte);
      }
      break;
    }
    case Phase::kErasing:
      if (options_.erase_fails) {
        Send(0xFF);
        phase_ = Phase::kStopped;
      } else {
        flash_.EraseAll();
        Send(0xAA);
        phase_ = Phase::kStarting;
        wake_at_ = std::min(wake_at_, Ceil(sci_.TransmitIdleAt()));
      }
      break;
    case Phase::kStarting:
      // The program starts only after the 0xAA has left the transmitter, since it may set up the
      // SCI anew and cut the report off.
      if (transmit_.empty() && sci_.TransmitIdleAt() <= static_cast<double>(now_)) {
        phase_ = Phase::kHandedOver;
        start_(options_.load_address);
      } else {
        // At least one state ahead, so that the retry cannot repeat at the same moment.
        wake_at_ = std::min(wake_at_, std::max(now_ + 1, Ceil(sci_.TransmitIdleAt())));
      }
      break;
    default: break;
  }
}

}  // namespace zq::sim
