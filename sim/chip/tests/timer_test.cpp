// The timers' counting arithmetic and scheduling, apart from the CPU: where a counter is after a
// number of count edges, which edge matches a value, and that a timer whose flags are all set
// schedules nothing (nothing ticks while nothing can change) unless an output pin changes at a match.

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "sim/chip/ports.h"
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
    std::uint64_t next;  // and next at this one (0: never; kPartial: not asked, a partial mask)
  };
  constexpr std::uint64_t kPartial = ~0ull;
  const Case cases[] = {
      {"free-running wraps", 0xFFFF, 0xFFFE, TimerCounter::kNoClear, 1, 3, 0x0001, 0xFFFF, 0xFFFF, 2, 65538},
      {"clear on 99: period 100", 0xFFFF, 0, 99, 1, 250, 50, 99, 0xFFFF, 100, 200},
      {"prescaled by 8", 0xFFFF, 0, 99, 8, 8 * 150 + 7, 50, 99, 0xFFFF, 100, 200},
      {"above the clear value: counts through the overflow first", 0xFF, 200, 10, 1, 60, 4, 10, 0xFF, 67, 78},
      {"a value above the clear value never matches after the clear", 0xFF, 0, 10, 1, 5, 5, 20, 0xFF, 0, 0},
      {"a value above the clear value matches once before it", 0xFF, 15, 10, 1, 5, 20, 20, 0xFF, 6, 0},
      {"clear on 0: stays at 0", 0xFF, 0, 0, 1, 9, 0, 0, 0xFF, 1, 2},
      {"low byte of a cascade after the clear", 0xFFFF, 0x0101, 0x0102, 1, 4, 0x0002, 0x00, 0xFF, 3, kPartial},
      {"low byte of a cascade before the clear", 0xFFFF, 0x00FE, 0x0102, 1, 1, 0x00FF, 0xFF, 0xFF, 2, kPartial},
  };
  for (const Case& c : cases) {
    TimerCounter counter(c.mask);
    counter.Write(0, c.start);
    counter.SetClear(0, c.clear);
    counter.SetClock(0, c.divider);
    EXPECT_EQ(counter.FirstMatch(c.match, c.match_mask), c.edge) << c.name;
    if (c.next != kPartial) {
      EXPECT_EQ(counter.MatchAfter(c.match, c.match_mask, 0), c.edge) << c.name;
      EXPECT_EQ(counter.MatchAfter(c.match, c.match_mask, c.edge), c.next) << c.name;
      if (c.next != 0) {
        EXPECT_EQ(counter.MatchAfter(c.match, c.match_mask, c.next - 1), c.next) << c.name;
      }
    }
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

// Channel 0 counting phi from state 0, clearing on GRA = 9 (matches at 10, 20, ...), GRB = 4
// (matches at 5, 15, ...): each TIOR output code and PWM mode on TIOCA0 (PA.2) and TIOCB0 (PA.3).
TEST(Timer16, CompareOutputsAndPwmChangeTheirPinsAtTheMatches) {
  using Changes = std::vector<std::pair<States, char>>;
  struct Case {
    const char* name;
    std::uint8_t tior;
    std::uint8_t tmdr;
    Changes a;             // PA.2's changes up to state 40
    Changes b;             // PA.3's
    bool settles = false;  // then no event is due: the flags are set and no match changes a pin
  };
  const Case cases[] = {
      {"IOA 001: 0 at the match", 0x81, 0x98, {{0, '0'}}, {}, true},
      {"IOA 010: 1 at the match", 0x82, 0x98, {{0, '0'}, {10, '1'}}, {}, true},
      {"IOA 011: toggled at each match", 0x83, 0x98, {{0, '0'}, {10, '1'}, {20, '0'}, {30, '1'}, {40, '0'}}, {}},
      {"IOB 011: toggled at GRB's matches", 0xB8, 0x98, {}, {{0, '0'}, {5, '1'}, {15, '0'}, {25, '1'}, {35, '0'}}},
      {"IOA 100: an input capture drives nothing", 0x84, 0x98, {}, {}},
      {"PWM: 1 at GRA's match, 0 at GRB's; TIOR not used",
       0xB8,
       0x99,
       {{0, '0'}, {10, '1'}, {15, '0'}, {20, '1'}, {25, '0'}, {30, '1'}, {35, '0'}, {40, '1'}},
       {}},
  };
  struct Recorder : PinListener {
    void OnPin(int pin, PinLevel level, States at) override { changes[pin].emplace_back(at, static_cast<char>(level)); }
    std::map<int, Changes> changes;
  };
  for (const Case& c : cases) {
    Ports ports;
    Recorder pins;
    ports.AddListener(&pins);
    Timer16 timer;
    Wiring wiring;
    wiring.ports = &ports;
    timer.Connect(wiring);
    timer.Advance(0);
    timer.Write8(0xFFFF6C, 0x00);  // GRA0 = 9
    timer.Write8(0xFFFF6D, 0x09);
    timer.Write8(0xFFFF6E, 0x00);  // GRB0 = 4
    timer.Write8(0xFFFF6F, 0x04);
    timer.Write8(0xFFFF68, 0x20);  // clear on GRA, phi
    timer.Write8(0xFFFF62, c.tmdr);
    timer.Write8(0xFFFF69, c.tior);
    timer.Write8(0xFFFF60, 0x01);
    while (timer.NextEvent() <= 40) timer.Advance(timer.NextEvent());
    EXPECT_EQ(pins.changes[Ports::Find("PA.2")], c.a) << c.name;
    EXPECT_EQ(pins.changes[Ports::Find("PA.3")], c.b) << c.name;
    if (c.settles) {
      EXPECT_EQ(timer.NextEvent(), kNever) << c.name;
    }
  }
}

// Channel 1 counting phi/2 from state 0, GRB1 an input capture register for TIOCB1 (PA.5), which
// the outside world drives low at 100, high at 300, low at 700: which edges capture, and the count
// a capture takes (with CCLR on GRB, the counter restarts at each capture).
TEST(Timer16, InputCaptureTakesTheCountAtTheSelectedEdges) {
  struct Case {
    const char* name;
    std::uint8_t tior;
    std::uint8_t tcr;
    int captures;       // edges that captured
    std::uint16_t grb;  // GRB1 at the end
    bool started = true;
  };
  const Case cases[] = {
      {"rising edge (IOB 100)", 0xC8, 0x81, 1, 150},
      {"falling edge (IOB 101)", 0xD8, 0x81, 2, 350},
      {"both edges (IOB 110)", 0xE8, 0x81, 3, 350},
      {"both edges, clearing at each capture", 0xE8, 0xC1, 3, 200},
      {"not while the channel is stopped", 0xE8, 0x81, 0, 0xFFFF, false},
  };
  for (const Case& c : cases) {
    Ports ports;
    Timer16 timer;
    Wiring wiring;
    wiring.ports = &ports;
    timer.Connect(wiring);
    struct Forward : PinListener {
      explicit Forward(Timer16& t) : timer(t) {}
      void OnPin(int pin, PinLevel level, States at) override { timer.OnPin(pin, level, at); }
      Timer16& timer;
    } forward(timer);
    ports.AddListener(&forward);
    timer.Advance(0);
    timer.Write8(0xFFFF70, c.tcr);
    timer.Write8(0xFFFF71, c.tior);
    if (c.started) timer.Write8(0xFFFF60, 0x02);
    int captures = 0;
    const int pin = Ports::Find("TIOCB1");
    for (const auto& [at, high] : {std::pair<States, bool>{100, false}, {300, true}, {700, false}}) {
      timer.Advance(at);
      const std::uint8_t before = timer.Read8(0xFFFF65);
      ports.Drive(pin, high, at);
      if ((timer.Read8(0xFFFF65) & 0x02) && !(before & 0x02)) ++captures;
      timer.Write8(0xFFFF65, 0x88);  // clear IMFB1 (read as 1 above)
    }
    EXPECT_EQ(captures, c.captures) << c.name;
    EXPECT_EQ((timer.Read8(0xFFFF76) << 8) | timer.Read8(0xFFFF77), c.grb) << c.name;
  }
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
