// The watchdog's write protection, its count and what an overflow does, alone and on the board.

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "sim/chip/board.h"
#include "sim/chip/boot_program.h"
#include "sim/chip/flash.h"
#include "sim/chip/watchdog.h"

namespace zq::sim {
namespace {

// The high byte of a word is its key and the low byte its data: A5 selects TCSR, 5A selects TCNT,
// and other keys or byte writes must change nothing. Both go to kBase, though TCNT is read back at
// kBase + 1.
TEST(WatchdogTest, OnlyKeyedWordWritesReachTheRegisters) {
  struct Write {
    bool word;
    std::uint16_t value;
  };
  struct Case {
    const char* name;
    std::vector<Write> writes;
    std::uint8_t tcsr;
    std::uint8_t tcnt;  // read at the time of the last write
  };
  // Bits 0x18 of TCSR read 1 whatever is written, so data 0x67 reads back as 0x7F and 0x27 as
  // 0x3F.
  const Case cases[] = {
      {"initial", {}, 0x18, 0x00},
      {"A5 writes TCSR", {{true, 0xA567}}, 0x7F, 0x00},
      {"5A writes TCNT of a running timer", {{true, 0xA527}, {true, 0x5A62}}, 0x3F, 0x62},
      {"TCNT stays 0 while stopped", {{true, 0x5A62}}, 0x18, 0x00},
      {"byte writes are ignored", {{false, 0xA5}, {false, 0x67}}, 0x18, 0x00},
      {"a word without a key is ignored", {{true, 0x1267}}, 0x18, 0x00},
      {"a running TCNT ignores the key 5B", {{true, 0xA527}, {true, 0x5A62}, {true, 0x5B12}}, 0x3F, 0x62},
      {"the writer's stop word", {{true, 0xA527}, {true, 0x5A62}, {true, 0xA500}}, 0x18, 0x00},
  };
  for (const Case& c : cases) {
    // Time stays at 0 throughout a case, so a written TCNT such as 0x62 is read back before any
    // count edge.
    Watchdog w;
    w.Reset(0, ResetCause::kPowerOn);
    for (const Write& wr : c.writes) {
      if (wr.word) {
        w.Write16(Watchdog::kBase, wr.value);
      } else {
        w.Write8(Watchdog::kBase, static_cast<std::uint8_t>(wr.value));
      }
    }
    EXPECT_EQ(w.Read8(Watchdog::kBase), c.tcsr) << c.name;
    EXPECT_EQ(w.Read8(Watchdog::kBase + 1), c.tcnt) << c.name;
  }
}

TEST(WatchdogTest, OverflowTimeFollowsTheClockSelect) {
  const States dividers[8] = {2, 32, 64, 128, 256, 512, 2048, 4096};
  for (std::uint8_t cks = 0; cks < 8; ++cks) {
    for (bool watchdog_mode : {false, true}) {
      Watchdog w;
      w.Reset(0, ResetCause::kPowerOn);
      std::vector<States> resets;
      w.SetResetRequest([&](States t) { resets.push_back(t); });
      w.Advance(100);
      // Bit 0x20 starts the count and 0x40 adds watchdog mode. This write must come before the one
      // to TCNT, because a stopped timer holds TCNT at 0 and would ignore the 0x62.
      w.Write16(Watchdog::kBase, static_cast<std::uint16_t>(0xA500 | (watchdog_mode ? 0x60 : 0x20) | cks));
      w.Write16(Watchdog::kBase, 0x5A62);
      // From 0x62 there are 158 edges to the overflow. With CKS 0 that is 158 * 2 = 316 states, so
      // it falls at state 416.
      const States overflow = 100 + (256 - 0x62) * dividers[cks];
      EXPECT_EQ(w.NextEvent(), overflow);
      w.Advance(overflow - 1);
      EXPECT_EQ(w.Read8(Watchdog::kBase + 1), 0xFF);
      EXPECT_FALSE(w.Read8(Watchdog::kBase) & Watchdog::kOvf);
      w.Advance(overflow);
      EXPECT_TRUE(w.Read8(Watchdog::kBase) & Watchdog::kOvf);
      // OVF is set in both modes, but a reset is requested in watchdog mode alone. The callback
      // just records the time, so the flag is still there to be read above.
      EXPECT_EQ(resets, watchdog_mode ? std::vector<States>{overflow} : std::vector<States>{}) << "CKS " << int(cks);
    }
  }
}

TEST(WatchdogTest, OvfClearsByZeroAfterReadingOne) {
  Watchdog w;
  w.Reset(0, ResetCause::kPowerOn);
  w.Write16(Watchdog::kBase, 0xA520);  // interval mode, phi/2
  // 256 edges of 2 states each bring TCNT from 0 to its overflow at exactly 512.
  w.Advance(512);
  w.Write16(Watchdog::kBase, 0xA520);  // OVF not read yet: stays
  EXPECT_TRUE(w.Read8(Watchdog::kBase) & Watchdog::kOvf);
  // The check above read OVF as 1, so the same word that failed to clear it before now does.
  w.Write16(Watchdog::kBase, 0xA520);
  EXPECT_FALSE(w.Read8(Watchdog::kBase) & Watchdog::kOvf);
}

// On the board an overflow in watchdog mode resets the chip: a pulse in progress ends, FLMCR1 is
// cleared, and in boot mode the boot program starts again after the reset.
TEST(WatchdogTest, OverflowResetsTheBoard) {
  Board board;
  board.PowerOnBootMode();
  board.RunFor(1000);
  const States t = board.Now();
  Flash& flash = board.flash();
  // The flash is brought to t before its registers are written, so that the pulse starts at t +
  // 900, when P is set.
  flash.Advance(t);
  flash.Write8(Flash::kFlmcr1, Flash::kSwe);
  flash.Write8(Flash::kFlmcr1, Flash::kSwe | Flash::kPsu);
  flash.Advance(t + 900);
  flash.Write8(Flash::kFlmcr1, Flash::kSwe | Flash::kPsu | Flash::kP);
  Watchdog& w = board.watchdog();
  w.Advance(t);
  w.Write16(Watchdog::kBase, 0xA567);  // watchdog mode, phi/4096
  // The overflow is 1,048,576 states after t, so the run of 2,000,000 states includes it but would
  // end before a second full period.
  const States overflow = t + 256 * 4096;
  board.RunFor(2'000'000);
  ASSERT_EQ(board.Resets().size(), 1u);
  EXPECT_EQ(board.Resets()[0].at, overflow);
  EXPECT_EQ(flash.Flmcr1(), Flash::kFwe);
  ASSERT_EQ(board.FlashPulses().size(), 1u);
  EXPECT_TRUE(board.FlashPulses()[0].ended_by_reset);
  // The pulse lasts 1,048,576 - 900 = 1,047,676 states, since nothing but the reset ends it.
  EXPECT_EQ(board.FlashPulses()[0].length, overflow - (t + 900));
  EXPECT_EQ(board.boot().phase(), BootProgram::Phase::kMeasuring);
  // WRST survives the reset it reports, while TCSR is back at its initial value.
  EXPECT_EQ(w.Read8(Watchdog::kBase + 3) & Watchdog::kWrst, Watchdog::kWrst);
  EXPECT_EQ(w.Read8(Watchdog::kBase), 0x18);
}

}  // namespace
}  // namespace zq::sim
