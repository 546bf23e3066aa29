// The timers' counting arithmetic and scheduling, apart from the CPU: where a counter is after a
// number of count edges, which edge matches a value, and that a timer whose flags are all set
// schedules nothing (nothing ticks while nothing can change).

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "sim/chip/timer16.h"
#include "sim/chip/timer8.h"
#include "sim/chip/timer_counter.h"

namespace zq::sim {
namespace {

TEST(TimerCounter, CountsAndMatchesAroundTheClearValue) {
  struct Case {
    const char* name;
    std::uint32_t mask;
    std::uint32_t start;
    std::uint32_t clear;
    States divider;
    States at;            // the count is read at this state (the clock starts at 0)
    std::uint32_t count;  // expected
    std::uint32_t match;  // this value (under match_mask) ...
    std::uint32_t match_mask;
    std::uint64_t edge;  // ... is left at this edge (0: never)
  };
  const Case cases[] = {
      {"free-running wraps", 0xFFFF, 0xFFFE, TimerCounter::kNoClear, 1, 3, 0x0001, 0xFFFF, 0xFFFF, 2},
      {"clear on 99: period 100", 0xFFFF, 0, 99, 1, 250, 50, 99, 0xFFFF, 100},
      {"prescaled by 8", 0xFFFF, 0, 99, 8, 8 * 150 + 7, 50, 99, 0xFFFF, 100},
      {"above the clear value: counts through the overflow first", 0xFF, 200, 10, 1, 60, 4, 10, 0xFF, 67},
      {"a value above the clear value never matches after the clear", 0xFF, 0, 10, 1, 5, 5, 20, 0xFF, 0},
      {"clear on 0: stays at 0", 0xFF, 0, 0, 1, 9, 0, 0, 0xFF, 1},
      {"low byte of a cascade after the clear", 0xFFFF, 0x0101, 0x0102, 1, 4, 0x0002, 0x00, 0xFF, 3},
      {"low byte of a cascade before the clear", 0xFFFF, 0x00FE, 0x0102, 1, 1, 0x00FF, 0xFF, 0xFF, 2},
  };
  for (const Case& c : cases) {
    TimerCounter counter(c.mask);
    counter.Write(0, c.start);
    counter.SetClear(0, c.clear);
    counter.SetClock(0, c.divider);
    EXPECT_EQ(counter.FirstMatch(c.match, c.match_mask), c.edge) << c.name;
    EXPECT_EQ(counter.Count(c.at), c.count) << c.name;
    counter.Rebase(c.at);  // moving the base keeps the count and the clock's phase
    EXPECT_EQ(counter.Count(c.at), c.count) << c.name;
    EXPECT_EQ(counter.Count(c.at + c.divider), c.count == c.clear ? 0 : (c.count + 1) & c.mask) << c.name;
  }
}

TEST(TimerCounter, StartingKeepsThePrescalerPhase) {
  TimerCounter counter(0xFFFF);
  counter.SetClock(13, 8);  // edges at 16, 24, ...
  EXPECT_EQ(counter.Count(15), 0u);
  EXPECT_EQ(counter.Count(16), 1u);
  EXPECT_EQ(counter.EdgeTime(counter.FirstMatch(2, 0xFFFF)), 32u);  // the edge that leaves 2
  counter.SetClock(30, 0);                                          // stopped: holds
  EXPECT_EQ(counter.Count(1000), 2u);
  EXPECT_EQ(counter.FirstMatch(5, 0xFFFF), 0u);
}

TEST(Timer16, SchedulesOnlyMatchesThatSetAFlag) {
  Timer16 timer;
  std::vector<States> wakes;
  timer.SetWake([&](States t) { wakes.push_back(t); });
  timer.Reset(0, ResetCause::kPowerOn);
  EXPECT_EQ(timer.NextEvent(), kNever) << "stopped";
  timer.Advance(100);
  timer.Write8(0xFFFF6C, 0x00);  // GRA0 = 0x0009
  timer.Write8(0xFFFF6D, 0x09);
  timer.Write8(0xFFFF68, 0x20);  // clear on GRA, phi
  timer.Write8(0xFFFF60, 0x01);  // start at 100
  EXPECT_EQ(timer.NextEvent(), 110u);
  EXPECT_EQ(wakes, std::vector<States>{110u});
  timer.Advance(110);
  EXPECT_EQ(timer.Read8(0xFFFF64) & 0x01, 0x01) << "IMFA0";
  // IMFA0 is set and GRB0 = 0xFFFF is never reached under the clear on GRA: nothing to schedule,
  // though the counter goes on counting.
  EXPECT_EQ(timer.NextEvent(), kNever);
  timer.Advance(10'000'000);
  EXPECT_EQ(timer.Tcnt(0), (10'000'000u - 100u) % 10u);
  timer.Write8(0xFFFF64, 0x88);  // clear IMFA0 (read as 1 above)
  EXPECT_EQ(timer.NextEvent(), 10'000'010u);
}

TEST(Timer8, LogsWhatItDoesNotModel) {
  Timer8 timer(Timer8::kBase01, 36);
  std::vector<std::string> notices;
  timer.SetNotice([&](const char* text) { notices.emplace_back(text); });
  timer.Write8(0xFFFF80, 0x05);  // external clock
  ASSERT_EQ(notices.size(), 1u);
  EXPECT_NE(notices[0].find("external clock"), std::string::npos);
  EXPECT_EQ(timer.NextEvent(), kNever) << "an external clock does not count";
}

}  // namespace
}  // namespace zq::sim
