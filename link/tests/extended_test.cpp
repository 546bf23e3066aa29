// The board's clock as the host works it out from the boot program's setting, and the rates it
// then accepts, refuses and names (the whole refusal message: cli/tests/extended_run_test.cpp); the
// two CRCs; how the contents are cut into bulk frames.
#include "link/extended.h"
#include "link/steps.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <ostream>
#include <vector>

namespace zq::link {
namespace {

// The setting a boot program that rounds to the nearest BRR makes for 9600 bit/s (clock select 0).
RateSetting HandshakeSetting(double clock_hz) {
  return {0, static_cast<std::uint8_t>(std::lround(clock_hz / (32.0 * kHandshakeBitRate)) - 1)};
}

// A common crystal comes back exactly, although BRR alone puts most of them up to about 1.5 % off
// (16 MHz: 15.9744 MHz).
TEST(ClockFromSetting, GivesTheCrystalThatMadeTheSetting) {
  for (const double crystal : {8e6, 10e6, 12e6, 14.7456e6, 16e6, 18.432e6, 20e6, 25e6}) {
    const RateSetting s = HandshakeSetting(crystal);
    EXPECT_EQ(ClockFromSetting(kHandshakeBitRate, s), crystal) << crystal;
  }
}

// No common crystal gives BRR 45 at 9600 bit/s: the estimate stands.
TEST(ClockFromSetting, KeepsTheEstimateWhenNoCommonCrystalFits) {
  EXPECT_EQ(ClockFromSetting(kHandshakeBitRate, {0, 45}), 9600.0 * 32 * 46);
}

// The catalogued check value of this CRC (CRC-16 with polynomial 0x1021, initial value 0xFFFF, no
// reflection, no final XOR) over the nine bytes "123456789".
TEST(Crc16, GivesTheCataloguedCheckValue) {
  const std::uint8_t check[] = {'1', '2', '3', '4', '5', '6', '7', '8', '9'};
  EXPECT_EQ(Crc16(check, sizeof check), 0x29B1);
  EXPECT_EQ(Crc16(check, 0), 0xFFFF);
  // Continued over the rest, the same as over the whole.
  EXPECT_EQ(Crc16(check + 4, 5, Crc16(check, 4)), 0x29B1);
}

// The standard CRC-32's catalogued check value over "123456789"; nothing gives 0.
TEST(Crc32, GivesTheCataloguedCheckValue) {
  const std::uint8_t check[] = {'1', '2', '3', '4', '5', '6', '7', '8', '9'};
  EXPECT_EQ(Crc32(check, sizeof check), 0xCBF43926u);
  EXPECT_EQ(Crc32(check, 0), 0u);
}

struct FramesCase {
  const char* name;
  std::vector<int> blank;  // blank blocks of a 16-block image (all others hold data)
  std::int32_t frame_bytes;
  std::vector<steps::BulkFrame> frames;
};

void PrintTo(const FramesCase& c, std::ostream* os) { *os << c.name; }

class BulkFrames : public ::testing::TestWithParam<FramesCase> {};

TEST_P(BulkFrames, LeaveOutRunsOfBlankBlocksAndStayWithinTheFrameSize) {
  const FramesCase& c = GetParam();
  std::vector<std::uint8_t> image(16 * 32, 0x12);
  for (const int b : c.blank) std::fill_n(image.begin() + b * 32, 32, 0xFF);
  EXPECT_EQ(steps::BulkFrames(image, 16 * 32, c.frame_bytes), c.frames);
}

INSTANTIATE_TEST_SUITE_P(
    Images, BulkFrames,
    ::testing::Values(FramesCase{"AllData", {}, 3072, {{0, 512}}},
                      FramesCase{"AllBlank", {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15}, 3072, {}},
                      FramesCase{"FrameSizeSplits", {}, 160, {{0, 160}, {160, 160}, {320, 160}, {480, 32}}},
                      FramesCase{"OneBlankBlockGoesAlong", {5}, 3072, {{0, 512}}},
                      FramesCase{"TwoBlankBlocksEndAFrame", {5, 6}, 3072, {{0, 160}, {224, 288}}},
                      FramesCase{"BlankAtBothEnds", {0, 1, 15}, 3072, {{64, 416}}},
                      FramesCase{"ABlankBlockWithoutRoomForItsSuccessorEndsAFrame",
                                 {4},
                                 160,
                                 {{0, 128}, {160, 160}, {320, 160}, {480, 32}}},
                      FramesCase{"OneBlockFrames",
                                 {3},
                                 32,
                                 {{0, 32},
                                  {32, 32},
                                  {64, 32},
                                  {128, 32},
                                  {160, 32},
                                  {192, 32},
                                  {224, 32},
                                  {256, 32},
                                  {288, 32},
                                  {320, 32},
                                  {352, 32},
                                  {384, 32},
                                  {416, 32},
                                  {448, 32},
                                  {480, 32}}}),
    [](const auto& info) { return std::string(info.param.name); });

struct RateCase {
  int rate;
  bool made;                 // within 2 % at 16 MHz
  std::vector<int> nearest;  // what the refusal names (a rate that is made is not refused)
};

void PrintTo(const RateCase& c, std::ostream* os) { *os << c.rate << " bit/s"; }

class RatesAt16MHz : public ::testing::TestWithParam<RateCase> {};

TEST_P(RatesAt16MHz, AcceptsOrNamesTheExactNearestRates) {
  const RateCase& c = GetParam();
  const double clock = ClockFromSetting(kHandshakeBitRate, HandshakeSetting(16e6));
  EXPECT_EQ(SettingFor(clock, c.rate).has_value(), c.made) << c.rate;
  if (!c.made) {
    EXPECT_EQ(NearestRates(clock, c.rate), c.nearest) << c.rate;
  }
}

INSTANTIATE_TEST_SUITE_P(Rates, RatesAt16MHz,
                         ::testing::Values(RateCase{500000, true, {}}, RateCase{250000, true, {}},
                                           RateCase{38400, true, {}}, RateCase{115200, false, {100000, 125000}},
                                           RateCase{57600, false, {55556, 62500}}, RateCase{1000000, false, {500000}}));

}  // namespace
}  // namespace zq::link
