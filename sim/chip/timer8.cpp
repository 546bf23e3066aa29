/*
 * Keeps two 8-bit channels as registers plus counters that are computed on demand, so nothing here
 * runs per tick. A register write first settles the matches up to now_ under the old settings,
 * then stores the value, sets the counters up again and works out the next event. Sources ties
 * each match to the flag it sets; the base class uses that list both to set due flags and to find
 * the next one. The count lives either in the two channel counters or in the single 16-bit one:
 * cascaded_ says which, and Configure moves it across.
 */
#include "sim/chip/timer8.h"

#include "sim/chip/chip_facts.h"
#include "sim/chip/io_registers.h"

namespace zq::sim {
namespace {

constexpr const char* kExternal = "8-bit timer: external clock or reset input (TCR.CKS 101-111, CCLR 11)";
constexpr const char* kMatchCount =
    "8-bit timer: counting the even channel's compare matches (CKS 100 on the odd channel)";
constexpr const char* kOutputs = "8-bit timer: outputs TMO (TCSR.OS)";

// Offsets from the pair's base; +1 for the odd channel.
enum : Address { kTcr = 0, kTcsr = 2, kTcora = 4, kTcorb = 6, kTcnt = 8 };
constexpr std::uint8_t kCmfb = 0x80;
constexpr std::uint8_t kCmfa = 0x40;
constexpr std::uint8_t kOvf = 0x20;
constexpr std::uint8_t kFlags = kCmfb | kCmfa | kOvf;
constexpr std::uint8_t kCmieb = 0x80;
constexpr std::uint8_t kCmiea = 0x40;
constexpr std::uint8_t kOvie = 0x20;
constexpr std::uint8_t kCascade = 0x04;  // CKS on the even channel

std::uint8_t Cks(std::uint8_t tcr) { return tcr & 0x07; }
int Cclr(std::uint8_t tcr) { return (tcr >> 3) & 0x03; }

}  // namespace

Timer8::Timer8(Address base, int first_vector) : base_(base), first_vector_(first_vector) {
  Reset(0, ResetCause::kPowerOn);
}

Footprint Timer8::Declare() const {
  Footprint f;
  f.registers = {{base_, kSize}};
  for (int n = 0; n < 4; ++n) f.interrupts.push_back(first_vector_ + n);
  f.module_stop = base_ == kBase01 ? chip::kMstpTimer8Ch01 : chip::kMstpTimer8Ch23;
  return f;
}

// Takes `now` as given, even if it lies before now_, and leaves the counters stopped without a
// clear value until the next Configure.
void Timer8::Reset(States now, ResetCause) {
  now_ = now;
  cascaded_ = false;
  pair_.Reset(now);
  for (Address n = 0; n < 2; ++n) {
    counters_[n].Reset(now);
    counters_[n].Write(now, IoRegisters::ResetValue(base_ + kTcnt + n));
    tcr_[n] = IoRegisters::ResetValue(base_ + kTcr + n);
    tcsr_[n] = IoRegisters::ResetValue(base_ + kTcsr + n);
    tcora_[n] = IoRegisters::ResetValue(base_ + kTcora + n);
    tcorb_[n] = IoRegisters::ResetValue(base_ + kTcorb + n);
  }
  read_ones_.fill(0);
  stopped_ = false;
  next_ = kNever;
  request_.Forget();
  Update();
}

// What TCR asks for; cascaded_ is what the counters are set up for, and Configure acts on the
// difference.
bool Timer8::Cascaded() const { return Cks(tcr_[0]) == kCascade; }

std::uint8_t Timer8::Tcnt(int channel) const {
  if (cascaded_) return static_cast<std::uint8_t>(pair_.Count(now_) >> (channel == 0 ? 8 : 0));
  return static_cast<std::uint8_t>(counters_[static_cast<std::size_t>(channel)].Count(now_));
}

std::size_t Timer8::Sources(MatchSource* out) {
  std::size_t count = 0;
  if (cascaded_) {
    const auto a = static_cast<std::uint32_t>((tcora_[0] << 8) | tcora_[1]);
    const auto b = static_cast<std::uint32_t>((tcorb_[0] << 8) | tcorb_[1]);
    out[count++] = {&pair_, a, 0xFFFF, &tcsr_[0], kCmfa};
    out[count++] = {&pair_, b, 0xFFFF, &tcsr_[0], kCmfb};
    out[count++] = {&pair_, 0xFFFF, 0xFFFF, &tcsr_[0], kOvf};
    // The odd channel compares under mask 0xFF, so it matches whatever the high byte is. With
    // TCORA bytes 0x01 and 0x2C and a count of 0, its CMFA comes at edge 45, the even channel's at
    // edge 301.
    out[count++] = {&pair_, tcora_[1], 0xFF, &tcsr_[1], kCmfa};
    out[count++] = {&pair_, tcorb_[1], 0xFF, &tcsr_[1], kCmfb};
    out[count++] = {&pair_, 0xFF, 0xFF, &tcsr_[1], kOvf};
    return count;
  }
  for (std::size_t n = 0; n < 2; ++n) {
    out[count++] = {&counters_[n], tcora_[n], 0xFF, &tcsr_[n], kCmfa};
    out[count++] = {&counters_[n], tcorb_[n], 0xFF, &tcsr_[n], kCmfb};
    out[count++] = {&counters_[n], 0xFF, 0xFF, &tcsr_[n], kOvf};
  }
  return count;
}

void Timer8::RebaseCounters() {
  pair_.Rebase(now_);
  for (TimerCounter& c : counters_) c.Rebase(now_);
}

// Due flags must be set before this runs: the counter calls below rebase, which drops the edges
// that the flags are judged by.
void Timer8::Configure() {
  const bool cascade = Cascaded();
  if (cascade != cascaded_) {
    if (cascade) {
      // Tcnt still reads the channel counters here, because cascaded_ changes only after the move.
      pair_.Write(now_, static_cast<std::uint32_t>((Tcnt(0) << 8) | Tcnt(1)));
    } else {
      const std::uint32_t count = pair_.Count(now_);
      counters_[0].Write(now_, count >> 8);
      counters_[1].Write(now_, count & 0xFF);
    }
    cascaded_ = cascade;
  }
  auto divider = [&](std::uint8_t tcr, bool even) -> States {
    const std::uint8_t cks = Cks(tcr);
    if (cks >= 5) Notify(kExternal);
    if (cks == kCascade && !even) Notify(kMatchCount);
    // A divider of 0 holds the count, so module stop overrides CKS without touching TCR.
    return stopped_ ? 0 : chip::kTimer8Dividers[cks];
  };
  auto clear = [&](std::uint8_t tcr, std::uint32_t a, std::uint32_t b) {
    switch (Cclr(tcr)) {
      case 1: return a;
      case 2: return b;
      case 3: Notify(kExternal); return TimerCounter::kNoClear;
      default: return TimerCounter::kNoClear;
    }
  };
  if (cascaded_) {
    pair_.SetClock(now_, divider(tcr_[1], false));
    pair_.SetClear(now_, clear(tcr_[0], static_cast<std::uint32_t>((tcora_[0] << 8) | tcora_[1]),
                               static_cast<std::uint32_t>((tcorb_[0] << 8) | tcorb_[1])));
    // The channel counters stand still during the cascade; their counts are overwritten when it
    // ends.
    for (TimerCounter& c : counters_) c.SetClock(now_, 0);
    return;
  }
  pair_.SetClock(now_, 0);
  for (std::size_t n = 0; n < 2; ++n) {
    counters_[n].SetClock(now_, divider(tcr_[n], n == 0));
    counters_[n].SetClear(now_, clear(tcr_[n], tcora_[n], tcorb_[n]));
  }
}

void Timer8::ReportRequests() {
  // Gives a pair: whether the interrupt is enabled, and whether it is also requesting.
  auto line = [&](int n, std::uint8_t enable, std::uint8_t flag) {
    const bool enabled = (tcr_[static_cast<std::size_t>(n)] & enable) != 0;
    return std::pair<bool, bool>{enabled, enabled && (tcsr_[static_cast<std::size_t>(n)] & flag)};
  };
  const auto cmia0 = line(0, kCmiea, kCmfa);
  const auto cmib0 = line(0, kCmieb, kCmfb);
  const auto cmia1 = line(1, kCmiea, kCmfa);
  const auto cmib1 = line(1, kCmieb, kCmfb);
  const auto ovi0 = line(0, kOvie, kOvf);
  const auto ovi1 = line(1, kOvie, kOvf);
  request_.Report(first_vector_, cmia0.first, cmia0.second);
  request_.Report(first_vector_ + 1, cmib0.first, cmib0.second);
  // Each source is masked by its own enable before the two are joined. With CMIEA set but CMFA
  // clear, and CMFB set but CMIEB clear, the vector is enabled and not requesting.
  request_.Report(first_vector_ + 2, cmia1.first || cmib1.first, cmia1.second || cmib1.second);
  request_.Report(first_vector_ + 3, ovi0.first || ovi1.first, ovi0.second || ovi1.second);
}

std::uint8_t Timer8::Read8(Address address) {
  const Address offset = address - base_;
  const Address n = offset & 1;
  switch (offset & ~Address{1}) {
    case kTcr: return tcr_[n];
    // Reading has a side effect: it notes which flags were seen as 1, and only those can be
    // cleared by a later write.
    case kTcsr: read_ones_[n] |= tcsr_[n] & kFlags; return tcsr_[n];
    case kTcora: return tcora_[n];
    case kTcorb: return tcorb_[n];
    case kTcnt: return Tcnt(static_cast<int>(n));
    default: return 0xFF;
  }
}

void Timer8::Write8(Address address, std::uint8_t value) {
  // Must come before any register changes, so that matches already passed are judged by the old
  // compare values and clocks.
  CatchUp();
  const Address offset = address - base_;
  const Address n = offset & 1;
  switch (offset & ~Address{1}) {
    case kTcr: tcr_[n] = value; break;
    case kTcsr: {
      // Flags: cleared by writing 0 after reading 1. Bits set after reset are reserved and read 1.
      const std::uint8_t reserved = IoRegisters::ResetValue(address);
      // With CMFA and CMFB set but only CMFA read as 1, writing 0 to both gives cleared = 0x40 and
      // CMFB stays set.
      const std::uint8_t cleared = static_cast<std::uint8_t>(~value & read_ones_[n]);
      // A cleared flag that sets again has to be read again before it can be cleared.
      read_ones_[n] &= static_cast<std::uint8_t>(~cleared);
      tcsr_[n] = static_cast<std::uint8_t>((tcsr_[n] & kFlags & ~cleared) | reserved | (value & ~kFlags & ~reserved));
      if ((value & 0x0F)) Notify(kOutputs);
      break;
    }
    case kTcora: tcora_[n] = value; break;
    case kTcorb: tcorb_[n] = value; break;
    case kTcnt:
      if (cascaded_) {
        const std::uint32_t count = pair_.Count(now_);
        // Replaces one byte and keeps the other: at 0x12FF, writing 0x00 to the odd channel gives
        // 0x1200.
        pair_.Write(now_, n == 0 ? ((value << 8) | (count & 0xFF)) : ((count & 0xFF00) | value));
      } else {
        counters_[n].Write(now_, value);
      }
      break;
    default: return;
  }
  // Configure goes first, since Update derives the next event from the clocks and clear values it
  // sets.
  Configure();
  Update();
}

}  // namespace zq::sim
