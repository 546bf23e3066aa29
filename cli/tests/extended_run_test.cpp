// Runs with the extended writer program on the in-process simulated board: the bit-rate change
// (allowed, refused, a port that cannot take it, answers lost around the switch), blank blocks
// skipped, and the verify that catches a byte corrupted on the line.
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>

#include "cli/flash_run.h"
#include "cli/tests/test_support.h"
#include "image/image_buffer.h"
#include "link/messages.h"
#include "sim/chip/board.h"
#include "sim/chip/sim_line.h"

namespace zq::cli {
namespace {

using testing::RecordingReporter;

constexpr std::int32_t kLength = 8192;

// A line whose port refuses every bit rate but the handshake's.
class FixedRateLine final : public link::SerialLine {
 public:
  explicit FixedRateLine(std::unique_ptr<link::SerialLine> inner) : inner_(std::move(inner)) {}
  void Setup() override { inner_->Setup(); }
  void Send(const std::uint8_t* b, std::size_t n) override { inner_->Send(b, n); }
  std::optional<std::uint8_t> Receive() override { return inner_->Receive(); }
  std::optional<std::uint8_t> ReceiveWaiting(int ms) override { return inner_->ReceiveWaiting(ms); }
  bool SetBitRate(int rate) override { return rate == 9600 && inner_->SetBitRate(rate); }

 private:
  std::unique_ptr<link::SerialLine> inner_;
};

// An image with blank blocks between data, so that skipping leaves gaps.
void LoadImageWithGaps() {
  testing::LoadPattern(kLength, 0x3C);
  std::memset(image::ImageBuffer().data() + 0x200, 0xFF, 0x400);          // blocks 16..47 blank
  std::memset(image::ImageBuffer().data() + kLength - 0x20, 0xFF, 0x20);  // the last block blank
}

struct Case {
  const char* name;
  RunOptions run;
  sim::BoardOptions board;
  bool fixed_rate_port;
  ExitCode code;
  std::string message;
};

sim::BoardOptions Fault(sim::Direction d, std::uint64_t index, sim::LineFault::Kind kind, std::uint8_t value = 0) {
  sim::BoardOptions o;
  sim::LineFault f;
  f.direction = d;
  f.index = index;
  f.kind = kind;
  f.value = value;
  o.line_faults.push_back(f);
  return o;
}

// Chip bytes before the writer's answers to the extension: boot program 0x00, 0xAA, two size
// echoes, 768 echoes, the erase report, then 'A' 'G' (indices 773, 774); the rate report is 775-777,
// the 'G' of the change 778, the report at the new rate 779-781.
constexpr std::uint64_t kChangeAnswer = 778;
constexpr std::uint64_t kNewRateReport = 779;
// Host bytes: 12 of the handshake, 770 of the loader, then 34 a frame: 16 blocks, the set-address
// frame over the gap, then byte 4192 is data byte 8 of the 84th frame after it: block 131, flash
// address 0x1068.
constexpr std::uint64_t kNoisyByte = 4192;

class ExtendedRunTest : public ::testing::TestWithParam<Case> {};

TEST_P(ExtendedRunTest, EndsInItsClassWithItsMessage) {
  const Case& c = GetParam();
  LoadImageWithGaps();
  sim::Board board(c.board);
  board.PowerOnBootMode();
  link::PortOpener opener = [&](const std::string&) -> std::unique_ptr<link::SerialLine> {
    auto line = sim::MakeSimulatedLine(board);
    if (c.fixed_rate_port) return std::make_unique<FixedRateLine>(std::move(line));
    return line;
  };
  RecordingReporter reporter;
  std::atomic<bool> cancel{false};
  BoardUi ui(reporter, 0, "sim", cancel);
  const BoardOutcome outcome = RunBoard("sim", opener, kLength, ui, nullptr, c.run);
  EXPECT_EQ(outcome.code, c.code) << outcome.message;
  EXPECT_EQ(outcome.message, c.message);
  if (c.code == ExitCode::kSuccess) {
    EXPECT_EQ(std::memcmp(board.FlashContents(), image::ImageBuffer().data(), kLength), 0);
    EXPECT_TRUE(board.FlashViolations().empty());
    EXPECT_EQ(outcome.bit_rate, c.run.baud);
    EXPECT_EQ(outcome.verify, c.run.verify ? "ok" : "");
  }
}

const std::string kDone = "Programing completed.";

INSTANTIATE_TEST_SUITE_P(
    Runs, ExtendedRunTest,
    ::testing::Values(
        Case{"Rate500000WithVerifyAndGaps", {500000, true}, {}, false, ExitCode::kSuccess, kDone},
        Case{"Rate38400", {38400, false}, {}, false, ExitCode::kSuccess, kDone},
        Case{"VerifyAlone", {0, true}, {}, false, ExitCode::kSuccess, kDone},
        Case{"RateTheBoardCannotMake",
             {115200, true},
             {},
             false,
             ExitCode::kContents,
             link::text::RateRefused(115200, 9600.0 * 32 * 52, {99840, 124800})},
        Case{
            "RateThePortCannotSet", {500000, false}, {}, true, ExitCode::kContents, link::text::RatePortCannot(500000)},
        Case{"AnswerToTheChangeLost",
             {500000, false},
             Fault(sim::Direction::kToHost, kChangeAnswer, sim::LineFault::Kind::kDrop),
             false,
             ExitCode::kContents,
             "Flash Programming Error (Timeout)"},
        Case{"NoAnswerAtTheNewRate",
             {500000, false},
             Fault(sim::Direction::kToHost, kNewRateReport, sim::LineFault::Kind::kSilence),
             false,
             ExitCode::kContents,
             link::text::RateNoAnswer(500000)},
        Case{"NoiseOnADataByteFailsTheVerify",
             {0, true},
             Fault(sim::Direction::kToChip, kNoisyByte, sim::LineFault::Kind::kNoise, 1),
             false,
             ExitCode::kVerify,
             link::text::VerifyMismatch({{0x1060, 0x107F}})}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace zq::cli
