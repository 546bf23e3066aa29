// Block programming on the simulated flash memory: pulses, their lengths and the waits around
// them, the verify loop, failures, and a whole 128 KiB image through the in-process line.

#include <gtest/gtest.h>

#include <cstdio>
#include <random>
#include <ostream>
#include <string>

#include "simline/sim_line.h"
#include "target/tests/writer_board.h"

namespace zq::target::testing {
namespace {

// A wait of n counts costs its short wait call, 16 x n + 8 states, plus the tails of the bit
// instructions around it; less than 32 states in all beyond 16 x n.
constexpr States kCallStates = 8;
constexpr States kWaitSlack = 32;

::testing::AssertionResult LastsCounts(States measured, States counts) {
  const States least = counts * kStatesPerCount + kCallStates;
  if (measured >= least && measured < counts * kStatesPerCount + kWaitSlack) {
    return ::testing::AssertionSuccess();
  }
  return ::testing::AssertionFailure() << measured << " states for a wait of " << counts << " counts (" << least
                                       << " to " << counts * kStatesPerCount + kWaitSlack - 1 << " expected)";
}

States PulseCounts(std::size_t index) { return index < 4 ? 150 : 500; }

struct PulseCase {
  const char* name;
  std::vector<std::uint8_t> data;
  std::vector<sim::FlashBitFault> faults;
  char answer;
  std::size_t pulses;
};

std::string CaseName(const ::testing::TestParamInfo<PulseCase>& info) { return info.param.name; }
void PrintTo(const PulseCase& c, std::ostream* os) { *os << c.name; }

std::vector<std::uint8_t> WithByte(std::vector<std::uint8_t> v, std::size_t i, std::uint8_t b) {
  v[i] = b;
  return v;
}

class WriterPulseTest : public ::testing::TestWithParam<PulseCase> {};

// The block at 0x000000 under each flash condition: pulse count and length, waits, verify result.
TEST_P(WriterPulseTest, ProgramsWithThePulsesItNeeds) {
  const PulseCase& c = GetParam();
  sim::BoardOptions options;
  options.flash_faults.bits = c.faults;
  WriterBoard w(options);
  ASSERT_TRUE(w.Boot());

  const auto answer = w.Exchange(WriteFrame(c.data));
  ASSERT_TRUE(answer.has_value());
  EXPECT_EQ(static_cast<char>(*answer), c.answer);
  const States busy = w.board().Now() - w.board().HostSendDone() - w.ByteTime();
  std::printf("%s: answer %.2f ms after the frame\n", c.name, w.board().StatesToMilliseconds(busy));

  const auto& pulses = w.board().FlashPulses();
  ASSERT_EQ(pulses.size(), c.pulses);
  for (std::size_t i = 0; i < pulses.size(); ++i) {
    SCOPED_TRACE("pulse " + std::to_string(i + 1));
    EXPECT_EQ(pulses[i].block, 0u);
    EXPECT_TRUE(LastsCounts(pulses[i].length, PulseCounts(i)));
    EXPECT_TRUE(LastsCounts(pulses[i].psu_to_p, 50));
    EXPECT_TRUE(LastsCounts(pulses[i].p_to_psu_clear, 10));
  }
  EXPECT_TRUE(w.board().FlashViolations().empty()) << sim::ToString(w.board().FlashViolations()[0].kind);
  EXPECT_TRUE(w.board().Resets().empty()) << "the watchdog fired";
  EXPECT_EQ(w.Read8(kFlmcr1) & kFlmcr1ProgramBits, 0);

  if (c.answer == 'G') {
    EXPECT_TRUE(w.FlashEquals(0, c.data));
    EXPECT_EQ(w.Ram16(kPulseCount), c.pulses);
    EXPECT_EQ(w.Ram32(kNextWriteAddress), 32u);
  } else {
    // Left as far as it got: every bit but the stuck one programmed; the address stays.
    std::vector<std::uint8_t> expected = c.data;
    for (const auto& f : c.faults) expected[f.address] |= static_cast<std::uint8_t>(1u << f.bit);
    EXPECT_TRUE(w.FlashEquals(0, expected));
    EXPECT_TRUE(w.FlashErased(32, 0x20000 - 32));
    EXPECT_EQ(w.Ram16(kPulseCount), 403u);
    EXPECT_EQ(w.Ram32(kNextWriteAddress), 0u);
    w.Send(WriteFrame(Block(9)));
    EXPECT_EQ(w.Receive(3000.0), std::nullopt) << "answered after 'E'";
  }
}

INSTANTIATE_TEST_SUITE_P(
    Blocks, WriterPulseTest,
    ::testing::Values(PulseCase{"ErasedDataTakesOnePulse", std::vector<std::uint8_t>(32, 0xFF), {}, 'G', 1},
                      PulseCase{"DataProgrammedByTheFirstPulse", Block(3), {}, 'G', 1},
                      PulseCase{"SlowBitTakesSevenPulses", WithByte(Block(3), 7, 0x00), {{7, 3, 7}}, 'G', 7},
                      PulseCase{"StuckBitFailsAfter402Pulses", WithByte(Block(3), 30, 0x00), {{30, 6, 0}}, 'E', 402}),
    CaseName);

// The order of the flash control steps and the waits between them, from the bus writes of one
// block that takes one pulse.
TEST(WriterFlashSequenceTest, StepsComeInOrderWithTheirWaits) {
  WriterBoard w;
  ASSERT_TRUE(w.Boot());
  const std::size_t registers_before = w.log().registers.size();
  const std::size_t flash_before = w.log().flash.size();
  const auto data = Block(5);
  ASSERT_EQ(w.Exchange(WriteFrame(data)), std::optional<std::uint8_t>('G'));

  std::vector<WriteLog::Entry> control;  // FLMCR1 and watchdog writes
  for (std::size_t i = registers_before; i < w.log().registers.size(); ++i) {
    const auto& e = w.log().registers[i];
    if (e.address == kFlmcr1 || e.address == kWatchdogWrite) control.push_back(e);
  }
  // SWE+, watchdog on, PSU+, P+, P-, PSU-, watchdog off, PV+, PV-, SWE-.
  const std::vector<Address> order{kFlmcr1, kWatchdogWrite, kFlmcr1, kFlmcr1, kFlmcr1,
                                   kFlmcr1, kWatchdogWrite, kFlmcr1, kFlmcr1, kFlmcr1};
  ASSERT_EQ(control.size(), order.size());
  for (std::size_t i = 0; i < order.size(); ++i) EXPECT_EQ(control[i].address, order[i]) << i;
  EXPECT_EQ(control[1].size, 2u);
  EXPECT_EQ(control[6].size, 2u);

  // 32 byte writes of the data, ascending, then 16 dummy word writes, ascending.
  const std::vector<WriteLog::Entry> flash(w.log().flash.begin() + static_cast<std::ptrdiff_t>(flash_before),
                                           w.log().flash.end());
  ASSERT_EQ(flash.size(), 48u);
  for (std::size_t i = 0; i < 32; ++i) {
    EXPECT_EQ(flash[i].address, i);
    EXPECT_EQ(flash[i].size, 1u);
    EXPECT_GT(flash[i].at, control[0].at);
    EXPECT_LT(flash[i].at, control[1].at);
  }
  for (std::size_t i = 0; i < 16; ++i) {
    EXPECT_EQ(flash[32 + i].address, 2 * i);
    EXPECT_EQ(flash[32 + i].size, 2u);
    EXPECT_GT(flash[32 + i].at, control[7].at);
    EXPECT_LT(flash[32 + i].at, control[8].at);
  }

  struct Wait {
    const char* what;
    States from, to, counts;
    bool exact;  // nothing but the wait lies between the two steps
  };
  const std::vector<Wait> waits{
      {"SWE set -> first data write", control[0].at, flash[0].at, 10, false},
      {"PSU set -> P set", control[2].at, control[3].at, 50, true},
      {"P set -> P clear (pulse)", control[3].at, control[4].at, 150, true},
      {"P clear -> PSU clear", control[4].at, control[5].at, 10, true},
      {"PSU clear -> PV set", control[5].at, control[7].at, 10, false},
      {"PV set -> first dummy write", control[7].at, flash[32].at, 4, true},
      {"last dummy write -> PV clear", flash[47].at, control[8].at, 2, false},
      {"PV clear -> SWE clear", control[8].at, control[9].at, 4, false},
  };
  for (const Wait& wait : waits) {
    const States measured = wait.to - wait.from;
    std::printf("%-30s %3llu counts: %5llu states\n", wait.what, static_cast<unsigned long long>(wait.counts),
                static_cast<unsigned long long>(measured));
    if (wait.exact) {
      EXPECT_TRUE(LastsCounts(measured, wait.counts)) << wait.what;
    } else {
      EXPECT_GE(measured, wait.counts * kStatesPerCount + kCallStates) << wait.what;
    }
  }
  EXPECT_TRUE(w.board().FlashViolations().empty());
}

// Around each pulse the writer loads the watchdog's counter (TCNT, before) and clears its control
// register (TCSR, after). TME is 0 from reset and the TCSR write keeps it 0, so the timer never
// counts while a block is programmed: it does not guard the pulse.
TEST(WriterFlashSequenceTest, TheWatchdogNeverCountsAroundThePulse) {
  WriterBoard w;
  ASSERT_TRUE(w.Boot());
  const sim::Watchdog& watchdog = w.board().watchdog();
  EXPECT_EQ(watchdog.Tcsr() & sim::Watchdog::kTme, 0);
  ASSERT_EQ(w.Exchange(WriteFrame(Block(5))), std::optional<std::uint8_t>('G'));
  EXPECT_EQ(watchdog.Tcsr() & sim::Watchdog::kTme, 0);
  EXPECT_EQ(watchdog.OverflowAt(), sim::kNever);
  EXPECT_EQ(watchdog.IgnoredWrites(), 0u);  // both writes carried a valid key
  EXPECT_TRUE(w.board().Resets().empty());
}

// A whole image through the in-process line, block after block, as the host sends it. The last
// block lands at 0x01FFE0; a block after it would leave the flash memory and is refused.
TEST(WriterImageTest, WholeImageProgramsTheWholeFlash) {
  WriterBoard w;
  ASSERT_TRUE(w.Boot());
  std::vector<std::uint8_t> image(sim::Board::kFlashSize);
  std::mt19937 random(5826);
  for (auto& b : image) b = static_cast<std::uint8_t>(random());
  for (std::size_t i = 0x100; i < 0x200; ++i) image[i] = 0xFF;  // some blocks left erased

  auto line = sim::MakeSimulatedLine(w.board());
  line->Setup();
  for (std::size_t block = 0; block < image.size() / 32; ++block) {
    std::vector<std::uint8_t> frame{'W', 0x22};
    frame.insert(frame.end(), image.begin() + static_cast<std::ptrdiff_t>(block * 32),
                 image.begin() + static_cast<std::ptrdiff_t>(block * 32 + 32));
    line->Send(frame.data(), frame.size());
    const auto answer = line->Receive();
    ASSERT_EQ(answer, std::optional<std::uint8_t>('G')) << "block " << block;
    ASSERT_EQ(w.Read8(kFlmcr1) & kFlmcr1ProgramBits, 0) << "block " << block;
  }
  EXPECT_TRUE(w.FlashEquals(0, image));
  EXPECT_EQ(w.Ram32(kNextWriteAddress), 0x020000u);
  EXPECT_EQ(w.board().FlashPulses().back().block, 0x01FFE0u);
  EXPECT_TRUE(w.board().FlashViolations().empty());

  const std::size_t pulses = w.board().FlashPulses().size();
  const std::size_t flash_writes = w.log().flash.size();
  const auto frame = WriteFrame(Block(7));
  line->Send(frame.data(), frame.size());
  EXPECT_EQ(line->Receive(), std::optional<std::uint8_t>('E'));
  EXPECT_EQ(w.board().FlashPulses().size(), pulses);
  EXPECT_EQ(w.log().flash.size(), flash_writes) << "wrote past the end of the flash memory";
  EXPECT_EQ(w.Read8(kFlmcr1) & kFlmcr1ProgramBits, 0);
}

}  // namespace
}  // namespace zq::target::testing
