// Runs with the extended writer program on the in-process simulated board: the bit-rate change
// (allowed, refused, a port that cannot take it, answers lost around the switch), blank blocks
// skipped, and the verify that catches a byte corrupted on the line; and a run without --baud and
// --verify, whose bytes on the line are the default writer's alone.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <sstream>
#include <vector>

#include "cli/flash_run.h"
#include "cli/options.h"
#include "cli/tests/test_support.h"
#include "cli/texts.h"
#include "image/image_buffer.h"
#include "link/forwarding_line.h"
#include "link/extended.h"
#include "link/loader.h"
#include "link/messages.h"
#include "sim/chip/board.h"
#include "sim/chip/sim_line.h"

namespace zq::cli {
namespace {

using testing::RecordingReporter;

constexpr std::int32_t kLength = 8192;

// A line whose port refuses every bit rate but the handshake's.
class FixedRateLine final : public link::ForwardingLine {
 public:
  using ForwardingLine::ForwardingLine;
  bool SetBitRate(int rate) override { return rate == 9600 && ForwardingLine::SetBitRate(rate); }
};

// A line that keeps a copy of every byte the host sends.
class SentBytesLine final : public link::ForwardingLine {
 public:
  SentBytesLine(std::unique_ptr<link::SerialLine> inner, std::vector<std::uint8_t>& sent)
      : ForwardingLine(std::move(inner)), sent_(sent) {}
  void Send(const std::uint8_t* b, std::size_t n) override {
    sent_.insert(sent_.end(), b, b + n);
    ForwardingLine::Send(b, n);
  }

 private:
  std::vector<std::uint8_t>& sent_;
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

sim::LineFault LineFault(sim::Direction d, std::uint64_t index, sim::LineFault::Kind kind, std::uint8_t value = 0) {
  sim::LineFault f;
  f.direction = d;
  f.index = index;
  f.kind = kind;
  f.value = value;
  return f;
}

sim::BoardOptions Fault(sim::Direction d, std::uint64_t index, sim::LineFault::Kind kind, std::uint8_t value = 0) {
  sim::BoardOptions o;
  o.line_faults.push_back(LineFault(d, index, kind, value));
  return o;
}

// Two bits flipped on the line, 32,767 bits apart in the flash memory: bit 7 of flash byte 0x0000
// (host byte 784, data byte 0 of the first frame) and bit 0 of flash byte 0x0FFF (host byte 4079,
// data byte 31 of block 127, the 80th frame after the set-address frame). The period of the CRC's
// polynomial is 32,767 bits, so over one 4 KiB range the two errors give the range's right CRC.
sim::BoardOptions TwoBitsOneCrcPeriodApart() {
  sim::BoardOptions o;
  o.line_faults.push_back(LineFault(sim::Direction::kToChip, 784, sim::LineFault::Kind::kNoise, 0x80));
  o.line_faults.push_back(LineFault(sim::Direction::kToChip, 4079, sim::LineFault::Kind::kNoise, 0x01));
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

// One run on a fresh simulated board with the image already loaded: what the host sent, what it
// reported, how it ended.
struct RecordedRun {
  BoardOutcome outcome;
  std::vector<std::uint8_t> sent;
  RecordingReporter reporter;
};
void RunRecorded(const RunOptions& run, RecordedRun& out) {
  sim::Board board;
  board.PowerOnBootMode();
  link::PortOpener opener = [&](const std::string&) -> std::unique_ptr<link::SerialLine> {
    return std::make_unique<SentBytesLine>(sim::MakeSimulatedLine(board), out.sent);
  };
  std::atomic<bool> cancel{false};
  BoardUi ui(out.reporter, 0, "sim", cancel);
  out.outcome = RunBoard("sim", opener, kLength, ui, nullptr, run);
}

// Without --baud and --verify the line carries what the default writer's run always carried: the
// handshake, the size and the default loader image, and one 'W' frame for every block of the send
// length, blank ones included; nothing of the extended writer (its image, set-address, rate or
// checksum frames).
TEST(DefaultRun, PutsTheDefaultWritersBytesOnTheLineAndNothingElse) {
  LoadImageWithGaps();
  const char* args[] = {"zq5826-flash", "-p", "sim", "image.bin"};
  std::ostringstream out, err;
  const ParseOutcome parsed = ParseCommandLine(4, args, out, err);
  ASSERT_TRUE(parsed.options.has_value()) << err.str();
  const RunOptions run{parsed.options->baud, parsed.options->verify};
  EXPECT_FALSE(run.Extended());

  RecordedRun recorded;
  RunRecorded(run, recorded);
  const BoardOutcome& outcome = recorded.outcome;
  const std::vector<std::uint8_t>& sent = recorded.sent;
  ASSERT_EQ(outcome.code, ExitCode::kSuccess) << outcome.message;

  std::vector<std::uint8_t> expected(11, 0x00);
  expected.push_back(0x55);
  expected.push_back(static_cast<std::uint8_t>(link::kLoaderSize >> 8));
  expected.push_back(static_cast<std::uint8_t>(link::kLoaderSize & 0xFF));
  const link::LoaderBytes& loader = link::LoaderImage();
  // The default writer's image as it has always been (its CRC, as the checksum command computes it).
  EXPECT_EQ(link::Crc16(loader.data(), loader.size()), 0x1D52);
  expected.insert(expected.end(), loader.begin(), loader.end());
  const std::uint8_t* data = image::ImageBuffer().data();
  for (std::int32_t block = 0; block < kLength; block += 32) {
    expected.push_back('W');
    expected.push_back(0x22);
    expected.insert(expected.end(), data + block, data + block + 32);
  }
  EXPECT_EQ(sent.size(), expected.size());
  EXPECT_TRUE(sent == expected) << "the first difference is at byte "
                                << (std::mismatch(sent.begin(), sent.end(), expected.begin(), expected.end()).first -
                                    sent.begin());
  EXPECT_EQ(outcome.bit_rate, 0);
  EXPECT_EQ(outcome.verify, "");
}

// The live line's totals come from the run's plan: with blank blocks skipped the contents phase
// plans (and the line carries) only the frames it sends, and the display ends at 100 % of the image
// bytes they carry.
TEST(LiveLine, TheContentsPhaseEndsAtTheWholeOfItsPlan) {
  struct Plan {
    RunOptions run;
    std::int64_t image_bytes;  // shown by the live line
    std::int64_t line_bytes;   // the phase's total: frames sent in the contents phase
    std::int64_t after;        // bytes the host sends after the contents phase
  };
  // The image with gaps: 256 blocks, 32 of them blank in one gap and the last one blank. Skipped:
  // 223 'W' frames and one set-address frame after the gap. The verify: four 2 KiB ranges.
  const Plan plans[] = {
      {{0, false}, 8192, 256 * 34, 0},
      {{500000, true}, 223 * 32, 224 * 34, 4 * 34},
      {{0, true}, 223 * 32, 224 * 34, 4 * 34},
      {{38400, false}, 223 * 32, 224 * 34, 0},
  };
  for (const Plan& p : plans) {
    SCOPED_TRACE(std::to_string(p.run.baud) + (p.run.verify ? " verify" : ""));
    LoadImageWithGaps();
    RecordedRun recorded;
    RunRecorded(p.run, recorded);
    ASSERT_EQ(recorded.outcome.code, ExitCode::kSuccess);

    const std::int64_t before = 12 + 770 + (p.run.baud > 0 ? 3 * 34 : 0);
    EXPECT_EQ(static_cast<std::int64_t>(recorded.sent.size()), before + p.line_bytes + p.after);
    bool started = false;
    Event last_tick;
    for (const Event& e : recorded.reporter.events()) {
      if (e.kind == Event::Kind::kPhaseStart && e.phase == Phase::kContents) {
        started = true;
        EXPECT_EQ(e.total, p.line_bytes);
      }
      if (e.kind == Event::Kind::kTick && e.phase == Phase::kContents) last_tick = e;
    }
    EXPECT_TRUE(started);
    EXPECT_EQ(last_tick.percent, 100);
    EXPECT_EQ(last_tick.bytes, p.image_bytes);
    EXPECT_EQ(last_tick.total, p.image_bytes);
  }
}

// A byte while the board switches its rate (its answer to the change doubled) fails the change
// with its own message and a reason line that names the rate change, not the contents' "out of
// step".
TEST(RateChange, AByteDuringTheSwitchSaysSo) {
  LoadImageWithGaps();
  sim::Board board(Fault(sim::Direction::kToHost, kChangeAnswer, sim::LineFault::Kind::kDuplicate));
  board.PowerOnBootMode();
  link::PortOpener opener = [&](const std::string&) { return sim::MakeSimulatedLine(board); };
  RecordingReporter reporter;
  std::atomic<bool> cancel{false};
  BoardUi ui(reporter, 0, "sim", cancel);
  const BoardOutcome outcome = RunBoard("sim", opener, kLength, ui, nullptr, {500000, false});
  EXPECT_EQ(outcome.code, ExitCode::kContents);
  EXPECT_EQ(outcome.message, link::text::RateNoAnswer(500000));
  const std::vector<Event> errors = reporter.Of(Event::Kind::kError);
  ASSERT_EQ(errors.size(), 1u);
  EXPECT_EQ(errors[0].reason, text::kReasonDuringRateChange);
}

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
             "Bit rate 115200 bit/s is not possible: the board (clock about 16.0 MHz) cannot make it within 2 %. "
             "Nearest rates it makes: 100000 and 125000 bit/s. Reset the board and choose one of them."},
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
             link::text::VerifyMismatch({{0x1060, 0x107F}})},
        Case{"TwoBitsOneCrcPeriodApartFailTheVerify",
             {0, true},
             TwoBitsOneCrcPeriodApart(),
             false,
             ExitCode::kVerify,
             link::text::VerifyMismatch({{0x0000, 0x001F}, {0x0FE0, 0x0FFF}})}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace zq::cli
