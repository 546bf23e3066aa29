/*
 * Simulates the channels of a 16-bit timer without stepping through each count: a TimerCounter per
 * channel computes counts and match edges from the time. Register writes and captured pin edges
 * first catch up to now_, then change the state, pass clock and clear value to the counters
 * through Configure, and end with Update. Sources describes the matches that set flags, while
 * NextOwnEvent and OnEdges find and replay those that change an output pin. The channels share the
 * start, mode and flag registers, where bit n belongs to channel n.
 */
#include "sim/chip/timer16.h"

#include <string>

#include "sim/chip/chip_facts.h"
#include "sim/chip/io_registers.h"
#include "sim/chip/ports.h"

namespace zq::sim {
namespace {

// Texts for Notify, sent when a program selects a setting that is stored and reads back but is not
// simulated.
constexpr const char* kExternalClock = "16-bit timer: external clock (TCR.TPSC 1xx): the channel does not count";
constexpr const char* kSynchronous = "16-bit timer: synchronous operation or clearing (TSNC, TCR.CCLR 11)";
constexpr const char* kModes = "16-bit timer: phase counting mode (TMDR.MDF)";
constexpr const char* kOutputLevels = "16-bit timer: output levels set by TOLR";

constexpr std::uint8_t kCapture4 = 0x04;  // TIOR.IOA2 / IOB2 (bit 4 of each field): input capture
constexpr std::uint8_t kMdf = 0x40;       // TMDR: phase counting mode

// TIOCAn (register 0) and TIOCBn (1), from the shared pins.
int TiocPin(int n, int r) {
  // Built once, at the first call, with two entries per channel: TIOCB1 is entry 2 * 1 + 1 = 3.
  static const auto pins = [] {
    std::array<int, 2 * Timer16::kChannels> p{};
    for (int i = 0; i < Timer16::kChannels; ++i) {
      p[static_cast<std::size_t>(2 * i)] = Ports::Shared("TIOCA" + std::to_string(i));
      p[static_cast<std::size_t>(2 * i + 1)] = Ports::Shared("TIOCB" + std::to_string(i));
    }
    return p;
  }();
  return pins[static_cast<std::size_t>(2 * n + r)];
}

// Register offsets from kBase.
enum : Address { kTstr = 0, kTsnc = 1, kTmdr = 2, kTolr = 3, kTisra = 4, kTisrb = 5, kTisrc = 6, kChannel0 = 8 };
// Offsets within a channel's 8 bytes.
enum : Address { kTcr = 0, kTior = 1, kTcntH = 2, kTcntL = 3, kGraH = 4, kGraL = 5, kGrbH = 6, kGrbL = 7 };

// The register at `offset` after reset; its reserved bits are the ones set then, and read 1.
std::uint8_t ResetOf(Address offset) { return IoRegisters::ResetValue(Timer16::kBase + offset); }
// Forces the reserved bits to 1 and takes the rest from `value`: with a reset value of 0x88,
// writing 0x12 stores 0x9A. This suits only registers whose writable bits reset to 0, so GRA and
// GRB, which reset to 0xFFFF, go through SetByte instead.
std::uint8_t Masked(Address offset, std::uint8_t value) {
  const std::uint8_t reserved = ResetOf(offset);
  return static_cast<std::uint8_t>(reserved | (value & ~reserved));
}

// Replaces one half of a word: from 0xFFFF, a high byte of 0x00 gives 0x00FF and then a low byte
// of 0x09 gives 0x0009. The value in between is already in force after the first write.
std::uint16_t SetByte(std::uint16_t word, bool high, std::uint8_t value) {
  return high ? static_cast<std::uint16_t>((word & 0x00FF) | (value << 8))
              : static_cast<std::uint16_t>((word & 0xFF00) | value);
}

}  // namespace

Timer16::Timer16() { Reset(0, ResetCause::kPowerOn); }

Footprint Timer16::Declare() const {
  Footprint f;
  // Offset 7 is left out because no register lies there.
  f.registers = {{kBase, 7}, {kBase + 8, kSize - 8}};
  for (int n = 0; n < kChannels; ++n) {
    for (int source = 0; source < 3; ++source) {
      // The order of the three sources, GRA, GRB and overflow, must stay the one ReportRequests
      // uses to number its vectors.
      f.interrupts.push_back(chip::kTimer16Vector + chip::kTimer16VectorStride * n + source);
    }
  }
  f.module_stop = chip::kMstpTimer16;
  for (int n = 0; n < kChannels; ++n) {
    for (int r = 0; r < 2; ++r) f.pins.push_back(TiocPin(n, r));
  }
  return f;
}

// In PWM mode TIOCA alone is an output, whatever TIOR says. Otherwise TIOR codes 1 to 3 drive the
// pin, 0 leaves it alone and 4 to 7 select capture. TIOR 0xB8 thus drives TIOCB (code 3) and not
// TIOCA (code 0).
bool Timer16::Drives(int n, int r) const {
  if ((tmdr_ >> n) & 1) return r == 0;
  const int field = (channels_[static_cast<std::size_t>(n)].tior >> (4 * r)) & 0x07;
  return field >= 1 && field <= 3;
}

// PWM mode overrides the capture codes too, so both registers then act as compare registers. A pin
// is never both driven and captured.
bool Timer16::Captures(int n, int r) const {
  if ((tmdr_ >> n) & 1) return false;
  return ((channels_[static_cast<std::size_t>(n)].tior >> (4 * r)) & kCapture4) != 0;
}

// What a match of GRA (on_register 0) or GRB (1) does to pin r. Outside PWM mode a pin follows its
// own register only; in PWM mode TIOCA follows both.
Timer16::Action Timer16::MatchAction(int n, int r, int on_register) const {
  if (!Drives(n, r)) return Action::kNone;
  if ((tmdr_ >> n) & 1) return on_register == 0 ? Action::kHigh : Action::kLow;  // PWM: TIOCA only
  if (on_register != r) return Action::kNone;
  switch ((channels_[static_cast<std::size_t>(n)].tior >> (4 * r)) & 0x03) {
    case 1: return Action::kLow;
    case 2: return Action::kHigh;
    // Only code 3 gets here, since Drives has already turned away 0 and the capture codes.
    default: return Action::kToggle;
  }
}

// Tells whether a match would move a pin from its present level. A pin already at the level its
// match sets gives no event, while a toggle always does. The answer depends on c.high, so it has
// to be asked again after each change.
bool Timer16::Changes(int n, int on_register) const {
  const Channel& c = channels_[static_cast<std::size_t>(n)];
  for (int r = 0; r < 2; ++r) {
    switch (MatchAction(n, r, on_register)) {
      case Action::kNone: break;
      case Action::kLow:
        if (c.high[r]) return true;
        break;
      case Action::kHigh:
        if (!c.high[r]) return true;
        break;
      case Action::kToggle: return true;
    }
  }
  return false;
}

void Timer16::UpdatePins() {
  for (int n = 0; n < kChannels; ++n) {
    Channel& c = channels_[static_cast<std::size_t>(n)];
    for (int r = 0; r < 2; ++r) {
      const bool drives = Drives(n, r);
      // A change between two output codes keeps the pin's level; only starting or ending the drive
      // resets it to 0.
      if (drives == c.driven[r]) continue;
      c.driven[r] = drives;
      c.high[r] = false;  // 0 until the first match
      if (ports_) ports_->DriveFromModule(TiocPin(n, r), drives, false, now_);
    }
  }
}

// Replays the pin changes from the counter's base up to now_. The base must have moved to now_
// through RebaseCounters before the next call, or a toggle would be applied twice.
void Timer16::OnEdges() {
  for (int n = 0; n < kChannels; ++n) {
    Channel& c = channels_[static_cast<std::size_t>(n)];
    if (!(c.driven[0] || c.driven[1]) || !c.counter.Running()) continue;
    const std::uint64_t last = c.counter.Edges(now_);
    // The matches of GRA and GRB up to now, in time order, each acting on the pins.
    for (std::uint64_t after = 0;;) {
      std::uint64_t edge[2] = {};
      std::uint64_t first = 0;
      for (int m = 0; m < 2; ++m) {
        // Asked anew in each round, because the last change may have made the other register
        // matter. In PWM with GRA = 9 clearing the counter and GRB = 4, the match at edge 5 is
        // skipped as the pin is already 0; edge 10 sets it, and only then does GRB's match at edge
        // 15 count.
        if (!Changes(n, m)) continue;
        edge[m] = c.counter.MatchAfter(Gr(c, m), 0xFFFF, after);
        if (edge[m] != 0 && (first == 0 || edge[m] < first)) first = edge[m];
      }
      // Edge 0 stands for no match at all, so it ends the replay just as a match later than now_
      // does.
      if (first == 0 || first > last) break;
      for (int m = 0; m < 2; ++m) {
        if (edge[m] != first) continue;
        for (int r = 0; r < 2; ++r) {
          const Action a = MatchAction(n, r, m);
          if (a == Action::kNone) continue;
          const bool high = a == Action::kToggle ? !c.high[r] : a == Action::kHigh;
          if (high == c.high[r]) continue;
          c.high[r] = high;
          // The change carries the time of its edge, not now_, so listeners see when it happened
          // even if the replay runs later.
          if (ports_) ports_->DriveFromModule(TiocPin(n, r), true, high, c.counter.EdgeTime(first));
        }
      }
      // MatchAfter looks strictly beyond `after`, so each round moves forward and the loop ends.
      after = first;
    }
  }
}

States Timer16::NextOwnEvent() const {
  States next = kNever;
  for (int n = 0; n < kChannels; ++n) {
    const Channel& c = channels_[static_cast<std::size_t>(n)];
    if (!(c.driven[0] || c.driven[1]) || !c.counter.Running()) continue;
    for (int m = 0; m < 2; ++m) {
      if (!Changes(n, m)) continue;  // a match that leaves the pins as they are is no event
      const std::uint16_t value = m == 0 ? c.gra : c.grb;
      // Searching from the edges already counted keeps a match at now_ from being scheduled a
      // second time.
      next = std::min(next, c.counter.EdgeTime(c.counter.MatchAfter(value, 0xFFFF, c.counter.Edges(now_))));
    }
  }
  return next;
}

void Timer16::OnPin(int pin, PinLevel level, States at) {
  for (int n = 0; n < kChannels; ++n) {
    Channel& c = channels_[static_cast<std::size_t>(n)];
    for (int r = 0; r < 2; ++r) {
      if (TiocPin(n, r) != pin) continue;
      const bool high = level != PinLevel::kLow;  // an undriven input reads 1
      const bool was_high = c.seen_high[r];
      // The level is noted even when the register does not capture, so that a later switch to
      // capture compares against the pin's real level. Reset leaves it alone too.
      c.seen_high[r] = high;
      if (!Captures(n, r) || high == was_high) continue;
      const int edges = (c.tior >> (4 * r)) & 0x03;  // 00 rising, 01 falling, 1x both
      // A single-edge code wants a high level after the edge for 00 and a low one for 01. TIOR
      // 0xD8 gives IOB code 01, so TIOCB's rising edges are dropped here.
      if (!(edges & 2) && high != ((edges & 1) == 0)) continue;
      if (!((tstr_ >> n) & 1) || stopped_) continue;  // captures only while the channel counts
      if (at > now_) now_ = at;
      CatchUp();
      // The count is taken before the clear below, so the register gets the full interval. With
      // phi/2 and clearing at each capture, edges at 300 and 700 capture 400 / 2 = 200 at the
      // second.
      Gr(c, r) = static_cast<std::uint16_t>(c.counter.Count(now_));
      Flags(r) = static_cast<std::uint8_t>(Flags(r) | (1u << n));
      // CCLR 1 clears on GRA and 2 on GRB, hence r + 1.
      if (((c.tcr >> 5) & 0x03) == r + 1) c.counter.Write(now_, 0);
      Configure();
      Update();
    }
  }
}

void Timer16::Reset(States now, ResetCause) {
  now_ = now;
  for (Address n = 0; n < kChannels; ++n) {
    Channel& c = channels_[n];
    for (int r = 0; r < 2; ++r) {
      // The pins are released while c.driven still tells which ones the timer holds; the next line
      // forgets it.
      if (c.driven[r] && ports_) ports_->DriveFromModule(TiocPin(static_cast<int>(n), r), false, false, now);
      c.driven[r] = c.high[r] = false;
    }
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
  // Ones read before the reset no longer count: a flag set afterwards must be read again before it
  // can be cleared.
  read_ones_.fill(0);
  stopped_ = false;
  request_.Forget();
  next_ = kNever;
  Update();
}

std::uint16_t Timer16::Tcnt(int channel) const {
  return static_cast<std::uint16_t>(channels_[static_cast<std::size_t>(channel)].counter.Count(now_));
}

// Writes three entries per channel, so `out` needs room for 3 * kChannels. A capture register's
// match entry is switched off, because OnPin sets that flag instead. Overflow is the match of
// 0xFFFF, the edge on which the counter leaves its last value.
std::size_t Timer16::Sources(MatchSource* out) {
  std::size_t count = 0;
  for (int n = 0; n < kChannels; ++n) {
    Channel& c = channels_[static_cast<std::size_t>(n)];
    const std::uint8_t bit = static_cast<std::uint8_t>(1u << n);
    out[count++] = {&c.counter, c.gra, 0xFFFF, &tisra_, bit, !Captures(n, 0)};
    out[count++] = {&c.counter, c.grb, 0xFFFF, &tisrb_, bit, !Captures(n, 1)};
    out[count++] = {&c.counter, 0xFFFF, 0xFFFF, &tisrc_, bit};
  }
  return count;
}

void Timer16::RebaseCounters() {
  for (Channel& c : channels_) c.counter.Rebase(now_);
}

// The counters hold their own clock and clear value, so this must run after any change to TSTR,
// TMDR, TCR, TIOR, GRA or GRB.
void Timer16::Configure() {
  for (int n = 0; n < kChannels; ++n) {
    Channel& c = channels_[static_cast<std::size_t>(n)];
    const bool started = (tstr_ >> n) & 1;
    const std::uint8_t tpsc = c.tcr & 0x07;
    if (started && (tpsc & 0x04)) Notify(kExternalClock);
    // Excluding the external clock codes also keeps tpsc within 0 to 3 where it indexes the
    // dividers. A divider of 0 stops the counter, which then holds its value.
    const bool counts = started && !stopped_ && !(tpsc & 0x04);
    c.counter.SetClock(now_, counts ? chip::kTimer16Dividers[tpsc] : 0);
    // An input capture register clears the counter at its capture (OnPin), not by a match.
    const int clear = (c.tcr >> 5) & 0x03;
    if ((clear == 1 || clear == 2) && !Captures(n, clear - 1)) {
      // The counter still shows the clear value for one full count, so GRA = 9 gives a period of
      // 10 edges.
      c.counter.SetClear(now_, clear == 1 ? c.gra : c.grb);
    } else {
      c.counter.SetClear(now_, TimerCounter::kNoClear);
    }
  }
}

void Timer16::ReportRequests() {
  const std::uint8_t registers[3] = {tisra_, tisrb_, tisrc_};
  for (int n = 0; n < kChannels; ++n) {
    const int vector = chip::kTimer16Vector + chip::kTimer16VectorStride * n;
    for (int k = 0; k < 3; ++k) {
      // Each flag register has its enable bits four places above its flags: in TISRA, 0x11 means
      // channel 0 is both enabled and requesting.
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
      // Reading has a side effect: the flags seen as 1 are noted here, and only those can be
      // cleared by a later write.
      read_ones_[offset - kTisra] |= value & 0x07;
      return value;
    }
    default: break;
  }
  if (offset < kChannel0) return 0xFF;
  // Each channel takes 8 bytes from offset 8 on: offset 14 is channel 0, byte 6, the high half of
  // GRB.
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
  // Matches up to now_ have to be worked out with the old register values, so this comes before
  // any change.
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
      if ((value & kMdf)) Notify(kModes);
      // TMDR decides both which registers capture, and so may clear the counter, and which pins
      // are driven; hence both calls.
      Configure();
      UpdatePins();
      break;
    case kTolr:
      tolr_ = static_cast<std::uint8_t>(value & 0x3F);
      Notify(kOutputLevels);
      break;
    case kTisra:
    case kTisrb:
    case kTisrc: {
      std::uint8_t& flags = Flags(static_cast<int>(offset - kTisra));
      std::uint8_t& read = read_ones_[offset - kTisra];
      // A flag is cleared by writing 0 after reading it as 1; writing 1 leaves it as it is.
      const std::uint8_t cleared = static_cast<std::uint8_t>(~value & read & 0x07);
      // The noted read is used up with the flag. With flag and note both 0x01, writing 0x88 clears
      // both, and the flag must be read again once it is next set.
      read &= static_cast<std::uint8_t>(~cleared);
      // Only the enable bits come from the written value; the flags keep their state apart from
      // the cleared ones, so a write can never set one.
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
            UpdatePins();
            break;
          case kTcntH:
          case kTcntL:
            // The byte not written keeps the count as it is at now_, which may have moved on since
            // the other half was written.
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
  // Needed even for a flag write: clearing a flag makes its next match an event again.
  Update();
}

}  // namespace zq::sim
