#include "sim/chip/timer16.h"

#include "sim/chip/chip_facts.h"
#include "sim/chip/io_registers.h"

namespace zq::sim {
namespace {

constexpr const char* kExternalClock = "16-bit timer: external clock (TCR.TPSC 1xx): the channel does not count";
constexpr const char* kSynchronous = "16-bit timer: synchronous operation or clearing (TSNC, TCR.CCLR 11)";
constexpr const char* kModes = "16-bit timer: PWM or phase counting mode (TMDR)";
constexpr const char* kCapture = "16-bit timer: input capture (TIOR): no compare match on that register";
constexpr const char* kOutputs = "16-bit timer: output pins TIOCA/TIOCB (TIOR, TOLR)";

constexpr std::uint8_t kCapture4 = 0x04;  // TIOR.IOA2 / IOB2 (bit 4 of each field): input capture

// Register offsets from kBase.
enum : Address { kTstr = 0, kTsnc = 1, kTmdr = 2, kTolr = 3, kTisra = 4, kTisrb = 5, kTisrc = 6, kChannel0 = 8 };
// Offsets within a channel's 8 bytes.
enum : Address { kTcr = 0, kTior = 1, kTcntH = 2, kTcntL = 3, kGraH = 4, kGraL = 5, kGrbH = 6, kGrbL = 7 };

// The register at `offset` after reset; its reserved bits are the ones set then, and read 1.
std::uint8_t ResetOf(Address offset) { return IoRegisters::ResetValue(Timer16::kBase + offset); }
std::uint8_t Masked(Address offset, std::uint8_t value) {
  const std::uint8_t reserved = ResetOf(offset);
  return static_cast<std::uint8_t>(reserved | (value & ~reserved));
}

std::uint16_t SetByte(std::uint16_t word, bool high, std::uint8_t value) {
  return high ? static_cast<std::uint16_t>((word & 0x00FF) | (value << 8))
              : static_cast<std::uint16_t>((word & 0xFF00) | value);
}

}  // namespace

Timer16::Timer16() { Reset(0, ResetCause::kPowerOn); }

Footprint Timer16::Declare() const {
  Footprint f;
  f.registers = {{kBase, 7}, {kBase + 8, kSize - 8}};
  for (int n = 0; n < kChannels; ++n) {
    for (int source = 0; source < 3; ++source) {
      f.interrupts.push_back(chip::kTimer16Vector + chip::kTimer16VectorStride * n + source);
    }
  }
  f.module_stop = chip::kMstpTimer16;
  return f;
}

void Timer16::Reset(States now, ResetCause) {
  now_ = now;
  for (Address n = 0; n < kChannels; ++n) {
    Channel& c = channels_[n];
    const Address at = kChannel0 + 8 * n;
    c.counter.Reset(now);
    c.counter.Write(now, static_cast<std::uint16_t>((ResetOf(at + kTcntH) << 8) | ResetOf(at + kTcntL)));
    c.tcr = ResetOf(at + kTcr);
    c.tior = ResetOf(at + kTior);
    c.gra = static_cast<std::uint16_t>((ResetOf(at + kGraH) << 8) | ResetOf(at + kGraL));
    c.grb = static_cast<std::uint16_t>((ResetOf(at + kGrbH) << 8) | ResetOf(at + kGrbL));
  }
  tstr_ = ResetOf(kTstr);
  tsnc_ = ResetOf(kTsnc);
  tmdr_ = ResetOf(kTmdr);
  tolr_ = ResetOf(kTolr);
  tisra_ = ResetOf(kTisra);
  tisrb_ = ResetOf(kTisrb);
  tisrc_ = ResetOf(kTisrc);
  read_ones_.fill(0);
  stopped_ = false;
  request_.Forget();
  next_ = kNever;
  Update();
}

std::uint16_t Timer16::Tcnt(int channel) const {
  return static_cast<std::uint16_t>(channels_[static_cast<std::size_t>(channel)].counter.Count(now_));
}

std::size_t Timer16::Sources(MatchSource* out) {
  std::size_t count = 0;
  for (int n = 0; n < kChannels; ++n) {
    Channel& c = channels_[static_cast<std::size_t>(n)];
    const std::uint8_t bit = static_cast<std::uint8_t>(1u << n);
    out[count++] = {&c.counter, c.gra, 0xFFFF, &tisra_, bit, !(c.tior & kCapture4)};
    out[count++] = {&c.counter, c.grb, 0xFFFF, &tisrb_, bit, !(c.tior & (kCapture4 << 4))};
    out[count++] = {&c.counter, 0xFFFF, 0xFFFF, &tisrc_, bit};
  }
  return count;
}

void Timer16::RebaseCounters() {
  for (Channel& c : channels_) c.counter.Rebase(now_);
}

void Timer16::Configure() {
  for (int n = 0; n < kChannels; ++n) {
    Channel& c = channels_[static_cast<std::size_t>(n)];
    const bool started = (tstr_ >> n) & 1;
    const std::uint8_t tpsc = c.tcr & 0x07;
    if (started && (tpsc & 0x04)) Notify(kExternalClock);
    const bool counts = started && !stopped_ && !(tpsc & 0x04);
    c.counter.SetClock(now_, counts ? chip::kTimer16Dividers[tpsc] : 0);
    switch ((c.tcr >> 5) & 0x03) {
      case 1: c.counter.SetClear(now_, c.gra); break;
      case 2: c.counter.SetClear(now_, c.grb); break;
      default: c.counter.SetClear(now_, TimerCounter::kNoClear); break;
    }
  }
}

void Timer16::ReportRequests() {
  const std::uint8_t registers[3] = {tisra_, tisrb_, tisrc_};
  for (int n = 0; n < kChannels; ++n) {
    const int vector = chip::kTimer16Vector + chip::kTimer16VectorStride * n;
    for (int k = 0; k < 3; ++k) {
      const bool enabled = (registers[k] >> (4 + n)) & 1;
      request_.Report(vector + k, enabled, enabled && ((registers[k] >> n) & 1));
    }
  }
}

std::uint8_t Timer16::Read8(Address address) {
  const Address offset = address - kBase;
  switch (offset) {
    case kTstr: return tstr_;
    case kTsnc: return tsnc_;
    case kTmdr: return tmdr_;
    case kTolr: return tolr_;
    case kTisra:
    case kTisrb:
    case kTisrc: {
      const std::uint8_t value = Flags(static_cast<int>(offset - kTisra));
      read_ones_[offset - kTisra] |= value & 0x07;
      return value;
    }
    default: break;
  }
  if (offset < kChannel0) return 0xFF;
  const Channel& c = channels_[(offset - kChannel0) / 8];
  switch ((offset - kChannel0) % 8) {
    case kTcr: return c.tcr;
    case kTior: return c.tior;
    case kTcntH: return static_cast<std::uint8_t>(c.counter.Count(now_) >> 8);
    case kTcntL: return static_cast<std::uint8_t>(c.counter.Count(now_));
    case kGraH: return static_cast<std::uint8_t>(c.gra >> 8);
    case kGraL: return static_cast<std::uint8_t>(c.gra);
    case kGrbH: return static_cast<std::uint8_t>(c.grb >> 8);
    default: return static_cast<std::uint8_t>(c.grb);
  }
}

void Timer16::Write8(Address address, std::uint8_t value) {
  CatchUp();
  const Address offset = address - kBase;
  switch (offset) {
    case kTstr:
      tstr_ = Masked(kTstr, value);
      Configure();
      break;
    case kTsnc:
      tsnc_ = Masked(kTsnc, value);
      if ((value & 0x07)) Notify(kSynchronous);
      break;
    case kTmdr:
      tmdr_ = Masked(kTmdr, value);
      if ((value & 0x47)) Notify(kModes);
      break;
    case kTolr:
      tolr_ = static_cast<std::uint8_t>(value & 0x3F);
      Notify(kOutputs);
      break;
    case kTisra:
    case kTisrb:
    case kTisrc: {
      std::uint8_t& flags = Flags(static_cast<int>(offset - kTisra));
      std::uint8_t& read = read_ones_[offset - kTisra];
      // A flag is cleared by writing 0 after reading it as 1; writing 1 leaves it as it is.
      const std::uint8_t cleared = static_cast<std::uint8_t>(~value & read & 0x07);
      read &= static_cast<std::uint8_t>(~cleared);
      flags = static_cast<std::uint8_t>(Masked(offset, value & 0x70) | (flags & 0x07 & ~cleared));
      break;
    }
    default:
      if (offset >= kChannel0) {
        const int n = static_cast<int>((offset - kChannel0) / 8);
        Channel& c = channels_[static_cast<std::size_t>(n)];
        const Address r = (offset - kChannel0) % 8;
        switch (r) {
          case kTcr:
            c.tcr = Masked(offset - r + kTcr, value);
            if (((value >> 5) & 0x03) == 3) Notify(kSynchronous);
            break;
          case kTior:
            c.tior = Masked(offset - r + kTior, value);
            if ((value & 0x44)) Notify(kCapture);
            if ((value & 0x33)) Notify(kOutputs);
            break;
          case kTcntH:
          case kTcntL:
            c.counter.Write(now_, SetByte(static_cast<std::uint16_t>(c.counter.Count(now_)), r == kTcntH, value));
            break;
          case kGraH:
          case kGraL: c.gra = SetByte(c.gra, r == kGraH, value); break;
          default: c.grb = SetByte(c.grb, r == kGrbH, value); break;
        }
        Configure();
      }
      break;
  }
  Update();
}

}  // namespace zq::sim
