// The flash memory model and its procedure checker, driven without a CPU by a script that follows
// the block programming procedure of the writer program (and, case by case, breaks it).

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "sim/chip/board.h"
#include "sim/chip/flash.h"
#include "sim/cpu/bus.h"

namespace zq::sim {
namespace {

using Kind = FlashViolation::Kind;
using Block = std::array<std::uint8_t, 32>;

// The procedure's waits in counts of 16 states, and the ways a broken writer gets it wrong.
struct Procedure {
  // A count is 16 states and Wait adds 4 more, so the default swe_wait of 10 advances the clock by
  // 164 states, and a wait of 0 still takes 4. The register access that follows adds its own time
  // on top, which is why the cases below break a minimum by a wide margin.
  int swe_wait = 10, psu_wait = 50, short_pulse = 150, long_pulse = 500, p_hold = 10, psu_hold = 10;
  int pv_wait = 4, dummy_wait = 2, pv_hold = 4;
  bool set_swe = true;
  // With set_psu false PSU is left out on both paths of ProgramBlock, yet psu_wait still passes
  // when P comes second, so the missing setup bit is the fault and not a short wait.
  bool set_psu = true;
  bool p_before_psu = false;
  bool psu_cleared_before_p = false;
  bool pv_during_pulse = false;
  bool write_during_setup = false;
  bool write_outside_block = false;
  bool touch_erase_bits = false;
  bool skip_dummy_write = false;
  bool rewrite_program_data = false;  // pulses the program data again instead of the reprogram data
  bool clear_swe_in_verify = false;
};

// Plays the CPU's part for a Flash it does not own, which must outlive it. Time lives in t_: each
// access adds its cost, passes the new time to Advance and only then touches the flash, so the
// checker sees the access at its own moment. Wait moves t_ alone; the flash learns of that time at
// the next access, or from a Reset given now().
class Driver {
 public:
  explicit Driver(Flash& flash) : f_(flash) {}

  States now() const { return t_; }

  // One block, as the writer program does it; returns the pulses used, or -1 after 402.
  int ProgramBlock(Address block, const Block& data, const Procedure& p) {
    if (p.set_swe) Bset(Flash::kSwe);
    Wait(p.swe_wait);
    Block reprogram = data;
    for (int pulse = 1; pulse <= 402; ++pulse) {
      // For the first pulse both choices hold the same bytes, since reprogram starts as a copy of
      // data. They part from the second pulse on, so rewrite_program_data shows only where one
      // pulse is not enough.
      const Block& latch = p.rewrite_program_data ? data : reprogram;
      // The 33rd write goes to block + 32, the first byte of the next block, and takes latch[0]
      // again through i % 32.
      const int n = p.write_outside_block ? 33 : 32;
      for (int i = 0; i < n; ++i) Write8(block + static_cast<Address>(i), latch[i % 32]);
      if (p.touch_erase_bits) Bset(Flash::kEsu), Bclr(Flash::kEsu);
      if (p.p_before_psu) {
        // P goes on with PSU still clear, and no psu_wait is spent on this path: PSU follows one
        // register access later.
        Bset(Flash::kP);
        if (p.set_psu) Bset(Flash::kPsu);
      } else {
        if (p.set_psu) Bset(Flash::kPsu);
        // Comes after the 32 latch writes, once PSU is set, when the latch should no longer
        // change.
        if (p.write_during_setup) Write8(block, 0x00);
        Wait(p.psu_wait);
        Bset(Flash::kP);
      }
      if (p.pv_during_pulse) Bset(Flash::kPv), Bclr(Flash::kPv);
      // The first four pulses are short and the later ones long: a block that needs seven gets
      // four of 150 counts and three of 500.
      Wait(pulse <= 4 ? p.short_pulse : p.long_pulse);
      if (p.psu_cleared_before_p) {
        Bclr(Flash::kPsu);
        Bclr(Flash::kP);
      } else {
        Bclr(Flash::kP);
        Wait(p.p_hold);
        Bclr(Flash::kPsu);
      }
      Wait(p.psu_hold);
      Bset(Flash::kPv);
      // SWE goes off and on again while PV stays set, before the first dummy write.
      if (p.clear_swe_in_verify) Bclr(Flash::kSwe), Bset(Flash::kSwe);
      Wait(p.pv_wait);
      bool differ = false;
      for (Address w = 0; w < 32; w += 2) {
        // Each word gets its own dummy write just before its read; one for the whole block would
        // not do, as the checker looks for it at the verify read.
        if (!p.skip_dummy_write) Write16(block + w, 0xFFFF);
        Wait(p.dummy_wait);
        const std::uint16_t v = Read16(block + w);
        const std::uint16_t d = static_cast<std::uint16_t>((data[w] << 8) | data[w + 1]);
        // Compared with the wanted data, not with what was latched for this pulse. A cell that
        // reads 0 where the data has 1 also counts as a difference, and since no pulse can mend
        // it, such a block runs through all 402 rounds.
        if (v != d) differ = true;
        // A bit stays 0, to be pulsed again, only where the data wants 0 and the cell still reads
        // 1. With d = 0xFFEF and v = 0xFFFF, x is 0xFFEF and bit 4 is pulsed once more; once v
        // reads 0xFFEF, x is 0xFFFF and the word is left alone. The cast drops the high bits that
        // ~ sets after promotion to int.
        const std::uint16_t x = static_cast<std::uint16_t>(d | ~v);
        reprogram[w] = static_cast<std::uint8_t>(x >> 8);
        reprogram[w + 1] = static_cast<std::uint8_t>(x);
      }
      Bclr(Flash::kPv);
      Wait(p.pv_hold);
      // Decided only after the whole block is read and PV is clear and held, so the next round's
      // latch writes, or the end of SWE, come outside program-verify.
      if (!differ) {
        Bclr(Flash::kSwe);
        return pulse;
      }
    }
    // Giving up clears SWE as success does, so the register ends the same way on both exits.
    Bclr(Flash::kSwe);
    return -1;
  }

  void Bset(std::uint8_t bit) { Modify(bit, true); }
  void Bclr(std::uint8_t bit) { Modify(bit, false); }
  // The call, the entry and the return, with the instruction that follows, stay below one count.
  void Wait(int counts) { t_ += static_cast<States>(counts) * 16 + 4; }
  void Write8(Address a, std::uint8_t v) {
    t_ += 8;
    f_.Advance(t_);
    f_.Write8(a, v);
  }
  void Write16(Address a, std::uint16_t v) {
    t_ += 6;
    f_.Advance(t_);
    f_.Write16(a, v);
  }
  std::uint16_t Read16(Address a) {
    t_ += 6;
    f_.Advance(t_);
    return f_.Read16(a);
  }

 private:
  // Reads the register, changes one bit and writes it back, so the other bits keep their state.
  // Two bits never change in one access: Bset followed by Bclr leaves 10 states between the two
  // writes.
  void Modify(std::uint8_t bit, bool set) {
    t_ += 10;
    f_.Advance(t_);
    const std::uint8_t v = f_.Read8(Flash::kFlmcr1);
    f_.Write8(Flash::kFlmcr1, set ? static_cast<std::uint8_t>(v | bit) : static_cast<std::uint8_t>(v & ~bit));
  }

  Flash& f_;
  // Starts above zero so that a violation recorded with no time set would fail the check that v.at
  // is greater than 1000.
  States t_ = 1000;
};

Block Pattern(std::uint8_t seed) {
  // Values wrap at 256. Pattern(4) starts with 4 * 37 = 148 = 0x94, whose bit 0 is 0; the test of
  // broken steps needs this, as its slow bit is bit 0 of the block's first byte.
  Block b;
  for (int i = 0; i < 32; ++i) b[i] = static_cast<std::uint8_t>(seed * 37 + i * 11);
  return b;
}

bool Has(const std::vector<FlashViolation>& v, Kind kind) {
  return std::any_of(v.begin(), v.end(), [kind](const FlashViolation& x) { return x.kind == kind; });
}

std::string Describe(const std::vector<FlashViolation>& v) {
  std::string s;
  for (const FlashViolation& x : v) s += ToString(x.kind) + " (" + x.detail + "); ";
  return s;
}

TEST(FlashTest, DocumentedProcedureProgramsWithOnePulseAndNoViolation) {
  Flash flash({}, {});
  Driver d(flash);
  const Block data = Pattern(1);
  EXPECT_EQ(d.ProgramBlock(0x01FFE0, data, {}), 1);
  EXPECT_TRUE(std::equal(data.begin(), data.end(), flash.Contents() + 0x01FFE0));
  EXPECT_TRUE(flash.Violations().empty()) << Describe(flash.Violations());
  ASSERT_EQ(flash.Pulses().size(), 1u);
  const FlashPulse& pulse = flash.Pulses()[0];
  EXPECT_EQ(pulse.block, 0x01FFE0u);
  EXPECT_GE(pulse.length, 150u * 16);
  // From setting P to clearing it the driver spends 150 * 16 + 4 states in Wait and 10 in Bclr,
  // 2414 in all, just below 151 * 16 = 2416. A dearer Wait or Modify would break this bound.
  EXPECT_LT(pulse.length, 151u * 16);
  EXPECT_GE(pulse.psu_to_p, 50u * 16);
  EXPECT_GE(pulse.p_to_psu_clear, 10u * 16);
  EXPECT_EQ(flash.Flmcr1(), Flash::kFwe);
  // The neighbours are untouched.
  EXPECT_EQ(flash.Contents()[0x01FFDF], 0xFF);
}

TEST(FlashTest, PulsesNeededFollowTheFaults) {
  struct Case {
    const char* name;
    FlashFaults faults;
    Block data;
    int pulses;  // -1: never verifies
  };
  Block zero_at_5;
  zero_at_5.fill(0xFF);
  zero_at_5[5] = 0xEF;  // bit 4 of 0x45 is to be programmed
  // The faults list single bits as address, bit and pulses needed, with 0 for a bit that never
  // programs; then come the pulses for the other bits and a flag that stops all programming. Even
  // erased data takes one pulse, because ProgramBlock pulses before it first verifies. Bit 3 of
  // 0xEF is 1, so its slowness costs nothing.
  const Case cases[] = {
      {"erased data needs one pulse",
       {},
       [] {
         Block b;
         b.fill(0xFF);
         return b;
       }(),
       1},
      {"a bit that needs seven pulses", {{{0x45, 4, 7}}, 1, false}, zero_at_5, 7},
      {"the slow bit is not in the data", {{{0x45, 3, 7}}, 1, false}, zero_at_5, 1},
      {"a bit that never programs", {{{0x45, 4, 0}}, 1, false}, zero_at_5, -1},
      {"every bit needs three pulses", {{}, 3, false}, Pattern(2), 3},
      {"no bit programs", {{}, 1, true}, Pattern(3), -1},
  };
  for (const Case& c : cases) {
    Flash flash(c.faults, {});
    Driver d(flash);
    EXPECT_EQ(d.ProgramBlock(0x40, c.data, {}), c.pulses) << c.name;
    // Holds for the blocks that never verify too: 402 pulses with proper reprogram data break no
    // rule.
    EXPECT_TRUE(flash.Violations().empty()) << c.name << ": " << Describe(flash.Violations());
    EXPECT_EQ(flash.Flmcr1(), Flash::kFwe) << c.name;
    if (c.pulses > 0) {
      EXPECT_TRUE(std::equal(c.data.begin(), c.data.end(), flash.Contents() + 0x40)) << c.name;
    }
  }
}

TEST(FlashTest, SevenPulsesAreFourShortAndThreeLong) {
  Flash flash({{{0x00, 0, 7}}, 1, false}, {});
  Driver d(flash);
  Block data;
  data.fill(0xFF);
  data[0] = 0xFE;
  ASSERT_EQ(d.ProgramBlock(0, data, {}), 7);
  ASSERT_EQ(flash.Pulses().size(), 7u);
  for (std::size_t i = 0; i < 7; ++i) {
    // The division drops the driver's own overhead: 2414 / 16 gives 150, and 8014 / 16 gives 500.
    const States counts = flash.Pulses()[i].length / 16;
    EXPECT_EQ(counts, i < 4 ? 150u : 500u) << "pulse " << i + 1;
  }
}

TEST(FlashTest, ProgrammingNeverTurnsZeroBackToOne) {
  Flash flash({}, {});
  Driver d(flash);
  Block first;
  first.fill(0x0F);
  ASSERT_EQ(d.ProgramBlock(0, first, {}), 1);
  Block second;
  second.fill(0xF0);
  // Without an erase in between, the cells hold 0x0F & 0xF0 = 0x00. The upper four bits should
  // read 1 and cannot, so every verify differs.
  EXPECT_EQ(d.ProgramBlock(0, second, {}), -1);
  EXPECT_EQ(flash.Contents()[0], 0x00);
  flash.EraseAll();
  EXPECT_EQ(flash.Contents()[0], 0xFF);
}

TEST(FlashTest, EachBrokenStepIsRecorded) {
  struct Case {
    const char* name;
    Procedure p;
    Kind expected;
  };
  // Starts from the correct procedure and applies one change, so each case departs from it in a
  // single respect.
  auto with = [](auto change) {
    Procedure p;
    change(p);
    return p;
  };
  const Case cases[] = {
      {"pulse of 15 counts", with([](Procedure& p) { p.short_pulse = 15; }), Kind::kPulseTooShort},
      {"pulse of 5000 counts", with([](Procedure& p) { p.short_pulse = 5000; }), Kind::kPulseTooLong},
      {"no program setup", with([](Procedure& p) { p.set_psu = false; }), Kind::kPulseWithoutSetup},
      {"P before PSU", with([](Procedure& p) { p.p_before_psu = true; }), Kind::kPulseWithoutSetup},
      {"PSU cleared before P", with([](Procedure& p) { p.psu_cleared_before_p = true; }), Kind::kWrongOrder},
      {"setup of 5 counts", with([](Procedure& p) { p.psu_wait = 5; }), Kind::kSetupTooShort},
      {"no hold after P", with([](Procedure& p) { p.p_hold = 0; }), Kind::kHoldTooShort},
      {"PV right after PSU", with([](Procedure& p) { p.psu_hold = 0; }), Kind::kHoldTooShort},
      {"no SWE", with([](Procedure& p) { p.set_swe = false; }), Kind::kWriteWithoutSwe},
      {"33 latch writes", with([](Procedure& p) { p.write_outside_block = true; }), Kind::kOutsideBlock},
      {"erase bits", with([](Procedure& p) { p.touch_erase_bits = true; }), Kind::kEraseBits},
      {"no dummy write", with([](Procedure& p) { p.skip_dummy_write = true; }), Kind::kVerifyWithoutDummy},
      {"verify read at once", with([](Procedure& p) { p.dummy_wait = 0; }), Kind::kVerifyTooSoon},
      {"dummy write at once", with([](Procedure& p) { p.pv_wait = 0; }), Kind::kVerifyTooSoon},
      {"write during setup", with([](Procedure& p) { p.write_during_setup = true; }), Kind::kWriteDuringPulse},
      {"PV during the pulse", with([](Procedure& p) { p.pv_during_pulse = true; }), Kind::kWrongOrder},
      {"SWE cleared in verify", with([](Procedure& p) { p.clear_swe_in_verify = true; }), Kind::kWrongOrder},
      {"program data pulsed again", with([](Procedure& p) { p.rewrite_program_data = true; }), Kind::kOverProgram},
  };
  for (const Case& c : cases) {
    // A slow bit makes the procedure take a second pulse, where some faults first show.
    Flash flash({{{0x20, 0, 2}}, 1, false}, {});
    Driver d(flash);
    d.ProgramBlock(0x20, Pattern(4), c.p);
    ASSERT_FALSE(flash.Violations().empty()) << c.name;
    // One broken step may lead to further violations, so the expected kind only has to be among
    // them.
    EXPECT_TRUE(Has(flash.Violations(), c.expected)) << c.name << ": " << Describe(flash.Violations());
    for (const FlashViolation& v : flash.Violations()) {
      EXPECT_GT(v.at, 1000u) << c.name;
      EXPECT_LE(v.at, d.now()) << c.name;
    }
  }
}

// The procedure to the state: every gap at the checker's minimum (the longest pulse at its
// maximum) passes, and each gap one state shorter (the pulse one longer) is caught. The driver
// above steps in counts of 16 states and cannot show an off-by-one.
struct Gaps {
  // The initializer of `least` fills these by position, so the order here and there must stay the
  // same; all are States, and a swap would compile.
  States swe_to_write, psu_to_p, pulse, p_to_psu_clear, psu_clear_to_pv, pv_to_dummy, dummy_to_read, pv_clear_to_next;
};

std::vector<FlashViolation> RunExactly(const Gaps& g) {
  Flash flash({}, {});
  States t = 1000;
  // Time moves only here. The accesses between two calls share one state, so each gap is exactly
  // the distance the checker measures, with no access cost added.
  const auto at = [&](States gap) {
    t += gap;
    flash.Advance(t);
  };
  const auto flmcr1 = [&](std::uint8_t bits) { flash.Write8(Flash::kFlmcr1, bits); };
  at(0);
  flmcr1(Flash::kSwe);
  at(g.swe_to_write);
  // All 32 writes fall in the same state, and PSU is set in it too, so swe_to_write and psu_to_p
  // are measured from there without slack.
  for (Address i = 0; i < 32; ++i) flash.Write8(0x40 + i, 0x00);
  flmcr1(Flash::kSwe | Flash::kPsu);
  at(g.psu_to_p);
  flmcr1(Flash::kSwe | Flash::kPsu | Flash::kP);
  at(g.pulse);
  flmcr1(Flash::kSwe | Flash::kPsu);
  at(g.p_to_psu_clear);
  flmcr1(Flash::kSwe);
  at(g.psu_clear_to_pv);
  flmcr1(Flash::kSwe | Flash::kPv);
  at(g.pv_to_dummy);
  flash.Write16(0x40, 0xFFFF);
  at(g.dummy_to_read);
  flash.Read16(0x40);
  flmcr1(Flash::kSwe);
  at(g.pv_clear_to_next);
  // A latch write to the next block, there only to end the last gap; no pulse follows it.
  flash.Write8(0x60, 0x00);
  return flash.Violations();
}

TEST(FlashTest, EachMinimumTimeHoldsToTheState) {
  const FlashTiming limits;
  const Gaps least{limits.min_swe_to_write,   limits.min_psu_to_p,        limits.min_pulse,
                   limits.min_p_to_psu_clear, limits.min_psu_clear_to_pv, limits.min_pv_to_dummy,
                   limits.min_dummy_to_read,  limits.min_pv_clear_to_next};
  EXPECT_TRUE(RunExactly(least).empty()) << Describe(RunExactly(least));
  Gaps longest = least;
  longest.pulse = limits.max_pulse;
  EXPECT_TRUE(RunExactly(longest).empty()) << Describe(RunExactly(longest));

  struct Case {
    const char* name;
    States Gaps::*gap;
    int change;  // states
    Kind expected;
  };
  const Case cases[] = {
      {"SWE to the first latch write", &Gaps::swe_to_write, -1, Kind::kSetupTooShort},
      {"PSU to P", &Gaps::psu_to_p, -1, Kind::kSetupTooShort},
      {"the shortest pulse", &Gaps::pulse, -1, Kind::kPulseTooShort},
      {"the longest pulse", &Gaps::pulse, static_cast<int>(limits.max_pulse - limits.min_pulse) + 1,
       Kind::kPulseTooLong},
      {"P clear to PSU clear", &Gaps::p_to_psu_clear, -1, Kind::kHoldTooShort},
      {"PSU clear to PV", &Gaps::psu_clear_to_pv, -1, Kind::kHoldTooShort},
      {"PV to the dummy write", &Gaps::pv_to_dummy, -1, Kind::kVerifyTooSoon},
      {"the dummy write to the verify read", &Gaps::dummy_to_read, -1, Kind::kVerifyTooSoon},
      {"PV clear to the next latch write", &Gaps::pv_clear_to_next, -1, Kind::kSetupTooShort},
  };
  for (const Case& c : cases) {
    Gaps g = least;
    // The sum is made in int so that -1 takes one state off, then turned back into States.
    g.*c.gap = static_cast<States>(static_cast<int>(g.*c.gap) + c.change);
    const std::vector<FlashViolation> violations = RunExactly(g);
    // Exactly one: a gap that is off by a state must not upset the checks of the steps around it.
    ASSERT_EQ(violations.size(), 1u) << c.name << ": " << Describe(violations);
    EXPECT_EQ(violations[0].kind, c.expected) << c.name << ": " << Describe(violations);
  }
}

// On the board the CPU reads the array directly outside program-verify; in it, every read goes
// through the checker again (a verify read without its dummy write is caught), also after a reset
// that left it in the middle of a verify.
TEST(FlashTest, OnTheBoardTheCheckerSeesTheCpusReadsInProgramVerify) {
  Board board;
  board.PowerOnUserMode();
  Bus& bus = board.bus();
  // Enters program-verify with time to spare at each step, then reads with no dummy write, so each
  // call should add one violation and no timing fault.
  const auto verify_reads = [&] {
    bus.Write8(Flash::kFlmcr1, Flash::kSwe);
    bus.Internal(1000);
    bus.Write8(Flash::kFlmcr1, Flash::kSwe | Flash::kPv);
    bus.Internal(1000);
    bus.Read16(0x40);
  };
  verify_reads();
  ASSERT_EQ(board.FlashViolations().size(), 1u) << Describe(board.FlashViolations());
  EXPECT_EQ(board.FlashViolations()[0].kind, Kind::kVerifyWithoutDummy);
  board.PowerOnUserMode();  // in program-verify
  // Must add nothing, as the power-on took the flash out of program-verify. The total of 2 below
  // is then one from each verify_reads call: 3 would mean this read was checked, 1 that the second
  // verify read was missed.
  bus.Read16(0x40);
  verify_reads();
  EXPECT_EQ(board.FlashViolations().size(), 2u) << Describe(board.FlashViolations());
  bus.Write8(Flash::kFlmcr1, Flash::kSwe);
  bus.Internal(1000);
  EXPECT_EQ(bus.Read16(0x40), 0xFFFF);
  EXPECT_EQ(board.FlashViolations().size(), 2u) << Describe(board.FlashViolations());
}

// The pulse records are one run's: a power-on (where each run starts) begins them afresh, a
// watchdog reset inside a run keeps them; the violations stay for the whole life of the board.
TEST(FlashTest, PulseRecordsLastFromOnePowerOnToTheNext) {
  Flash flash({}, {});
  Driver d(flash);
  Procedure broken;
  broken.p_hold = 0;  // one violation with the pulse
  d.ProgramBlock(0x20, Pattern(1), broken);
  ASSERT_EQ(flash.Pulses().size(), 1u);
  ASSERT_EQ(flash.Violations().size(), 1u) << Describe(flash.Violations());
  // ProgramBlock has returned, so no pulse is running and neither reset adds a record or a
  // violation of its own.
  flash.Reset(d.now(), ResetCause::kWatchdog);
  EXPECT_EQ(flash.Pulses().size(), 1u);
  flash.Reset(d.now(), ResetCause::kPowerOn);
  EXPECT_TRUE(flash.Pulses().empty());
  EXPECT_EQ(flash.Violations().size(), 1u);
  d.ProgramBlock(0x40, Pattern(2), {});
  EXPECT_EQ(flash.Pulses().size(), 1u);
}

// A writer that breaks the procedure at every byte for ever: the first violations are kept, the
// rest only counted.
TEST(FlashTest, ViolationsAreKeptUpToALimitAndCountedBeyond) {
  Flash flash({}, {});
  const std::size_t writes = Flash::kKeptViolations + 1000;
  // Addresses stay within one block, so the missing SWE is the only fault and each write counts
  // once; that makes ViolationCount equal to writes.
  for (std::size_t i = 0; i < writes; ++i) flash.Write8(static_cast<Address>(i % 32), 0x00);  // SWE clear
  EXPECT_EQ(flash.Violations().size(), Flash::kKeptViolations);
  EXPECT_EQ(flash.ViolationCount(), writes);
  EXPECT_EQ(flash.Violations()[0].kind, Kind::kWriteWithoutSwe);
}

TEST(FlashTest, ResetEndsAPulseAndClearsTheRegister) {
  Flash flash({}, {});
  Driver d(flash);
  d.Bset(Flash::kSwe);
  d.Wait(10);
  d.Write8(0x100, 0x00);
  d.Bset(Flash::kPsu);
  d.Wait(50);
  d.Bset(Flash::kP);
  d.Wait(150);
  // P is still set here. The flash has not yet been told of the 150 counts just waited; it gets
  // them through the time passed to Reset, and must apply the pulse to the array before it clears
  // the register.
  flash.Reset(d.now(), ResetCause::kPowerOn);
  EXPECT_EQ(flash.Flmcr1(), Flash::kFwe);
  ASSERT_EQ(flash.Pulses().size(), 1u);
  EXPECT_TRUE(flash.Pulses()[0].ended_by_reset);
  EXPECT_TRUE(Has(flash.Violations(), Kind::kResetDuringPulse));
  EXPECT_EQ(flash.Contents()[0x100], 0x00);  // the pulse was long enough before it was cut
}

}  // namespace
}  // namespace zq::sim
