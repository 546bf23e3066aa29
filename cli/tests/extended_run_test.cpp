// Runs with the extended writer program on the in-process simulated board: the first stage's
// windowed transfer (a wrong echo named by its index), the bit-rate change (allowed, refused, a port
// that cannot take it, answers lost around the switch), the second stage's download and the bulk
// frames damaged on the line (sent once more, given up after a second time), blank blocks left out,
// the frame sizes, and the verify that names the blocks that differ; and a run without --baud and
// --verify, whose bytes on the line are the default writer's alone.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <ostream>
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
#include "simline/sim_line.h"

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
  // The flash equals the image below this, is erased from it on (-1: all after a success, else none).
  std::int32_t programmed_below = -1;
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

// Chip bytes before the writer's answers to the extension: boot program 0x00, 0xAA, two size
// echoes, the echo of loader byte k (4 + k), the erase report, then 'A' 'G' (indices 773, 774) and
// the first stage's channel setting (775, 776); the 'G' of the change 777, the report at the new
// rate 778-780.
constexpr std::uint64_t kEchoOf0 = 4;
constexpr std::uint64_t kChangeAnswer = 777;
constexpr std::uint64_t kNewRateReport = 778;
// Then the download's 'G' (781) and the bulk frames' answers, a progress byte per block and 'G':
// the first frame's (16 blocks) 782-798, the second's (96 blocks) 799-895.
constexpr std::uint64_t kFirstFrameAnswers = 782;
constexpr std::uint64_t kSecondFrameAnswers = 799;
// Host bytes: 12 of the handshake, 770 of the loader, [68 of the rate change], then the second
// stage's download (its frame and the code), then the bulk frames (frame and image bytes). With the
// image with gaps the frames carry 0x0000-0x01FF, 0x0600-0x11FF, 0x1200-0x1DFF and 0x1E00-0x1FDF.
std::uint64_t DownloadAt(bool rate) { return 12 + 770 + (rate ? 2 * 34 : 0); }
std::uint64_t DownloadBytes() { return 34 + link::SecondStageImage().size(); }
std::uint64_t FirstFrameAt(bool rate) { return DownloadAt(rate) + DownloadBytes(); }
constexpr std::uint64_t kFirstFrameBytes = 34 + 0x200;
constexpr std::uint64_t kSecondFrameBytes = 34 + 3072;
std::uint64_t SecondFrameAt(bool rate) { return FirstFrameAt(rate) + kFirstFrameBytes; }

sim::BoardOptions Faults(std::initializer_list<sim::LineFault> faults) {
  sim::BoardOptions o;
  o.line_faults = faults;
  return o;
}
sim::LineFault Noise(std::uint64_t host_byte) {
  return LineFault(sim::Direction::kToChip, host_byte, sim::LineFault::Kind::kNoise, 0x10);
}

void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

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
  EXPECT_TRUE(board.FlashViolations().empty());
  // A run that succeeds programs the image; one that fails programs nothing from the failing frame on.
  const std::int32_t whole = c.code == ExitCode::kSuccess ? kLength : 0;
  const auto programmed = static_cast<std::size_t>(c.programmed_below < 0 ? whole : c.programmed_below);
  const std::uint8_t* flash = board.FlashContents();
  EXPECT_EQ(std::memcmp(flash, image::ImageBuffer().data(), programmed), 0);
  EXPECT_TRUE(std::all_of(flash + programmed, flash + image::kImageSize, [](std::uint8_t b) { return b == 0xFF; }));
  if (c.code == ExitCode::kSuccess) {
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
  // The image with gaps: 256 blocks, 32 of them blank in one gap and the last one blank. The
  // extended writer: 223 blocks in four bulk frames. The verify: one 'V' frame.
  const Plan plans[] = {
      {{0, false}, 8192, 256 * 34, 0},
      {{500000, true}, 223 * 32, 223 * 32 + 4 * 34, 34},
      {{0, true}, 223 * 32, 223 * 32 + 4 * 34, 34},
      {{38400, false}, 223 * 32, 223 * 32 + 4 * 34, 0},
  };
  for (const Plan& p : plans) {
    SCOPED_TRACE(std::to_string(p.run.baud) + (p.run.verify ? " verify" : ""));
    LoadImageWithGaps();
    RecordedRun recorded;
    RunRecorded(p.run, recorded);
    ASSERT_EQ(recorded.outcome.code, ExitCode::kSuccess);

    const std::int64_t before = static_cast<std::int64_t>(p.run.Extended() ? FirstFrameAt(p.run.baud > 0) : 12 + 770);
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
  EXPECT_EQ(errors[0].reason, link::text::kReasonDuringRateChange);
}

// A line that changes one byte of the image buffer once the verify asks for its first CRCs: the
// board's flash then differs from the image there, as after a fault that no frame check saw.
class ImageChangingLine final : public link::ForwardingLine {
 public:
  ImageChangingLine(std::unique_ptr<link::SerialLine> inner, std::size_t at)
      : ForwardingLine(std::move(inner)), at_(at) {}
  void Send(const std::uint8_t* b, std::size_t n) override {
    if (!changed_ && n == 34 && b[0] == link::kCrc32Command) {
      image::ImageBuffer()[at_] ^= 0x01;
      changed_ = true;
    }
    ForwardingLine::Send(b, n);
  }

 private:
  std::size_t at_;
  bool changed_ = false;
};

// The verify names the block that differs (and only it), in its own class.
TEST(Verify, NamesTheBlocksThatDiffer) {
  for (const std::size_t at : {std::size_t{0x0000}, std::size_t{0x1068}, std::size_t{0x1FDF}}) {
    SCOPED_TRACE(at);
    LoadImageWithGaps();
    sim::Board board;
    board.PowerOnBootMode();
    link::PortOpener opener = [&](const std::string&) -> std::unique_ptr<link::SerialLine> {
      return std::make_unique<ImageChangingLine>(sim::MakeSimulatedLine(board), at);
    };
    RecordingReporter reporter;
    std::atomic<bool> cancel{false};
    BoardUi ui(reporter, 0, "sim", cancel);
    const BoardOutcome outcome = RunBoard("sim", opener, kLength, ui, nullptr, {500000, true});
    EXPECT_EQ(outcome.code, ExitCode::kVerify) << outcome.message;
    const auto block = static_cast<std::uint32_t>(at / 32 * 32);
    EXPECT_EQ(outcome.message, link::text::VerifyMismatch({{block, block + 31}}));
    EXPECT_EQ(outcome.verify, "differs");
  }
}

// A board that stops answering in the middle of a frame of 3 KiB, its answers cut or the board reset
// (it then waits in its boot program): the run fails within 3 s of the last byte the host received,
// in the board's time, and the flash holds what the board had programmed.
class WatchedLine final : public link::ForwardingLine {
 public:
  WatchedLine(std::unique_ptr<link::SerialLine> inner, sim::Board& board, std::size_t reset_after,
              sim::States& last_byte_at)
      : ForwardingLine(std::move(inner)), board_(board), reset_after_(reset_after), last_byte_at_(last_byte_at) {}
  std::optional<std::uint8_t> Receive() override { return Seen(ForwardingLine::Receive()); }
  std::optional<std::uint8_t> ReceiveWaiting(int wait_ms) override {
    return Seen(ForwardingLine::ReceiveWaiting(wait_ms));
  }
  std::optional<std::uint8_t> ReceiveSoonAfterSend(int wait_us) override {
    return Seen(ForwardingLine::ReceiveSoonAfterSend(wait_us));
  }

 private:
  std::optional<std::uint8_t> Seen(std::optional<std::uint8_t> b) {
    if (!b) return b;
    last_byte_at_ = board_.Now();
    if (++received_ == reset_after_) board_.PowerOnBootMode();
    return b;
  }
  sim::Board& board_;
  std::size_t reset_after_;
  sim::States& last_byte_at_;
  std::size_t received_ = 0;
};

TEST(DeadBoard, IsReportedWithinThreeSecondsOfItsLastByte) {
  // Host receives: 4 of the handshake and the size, 768 echoes, the erase report, 'A' 'G' and the
  // channel setting, 4 of the rate change, the download's 'G', the first frame's 17 answers, then
  // 40 of the second frame's.
  constexpr std::size_t kMidSecondFrame = 4 + 768 + 5 + 4 + 1 + 17 + 40;
  for (const bool reset : {false, true}) {
    SCOPED_TRACE(reset ? "reset" : "answers cut");
    LoadImageWithGaps();
    sim::BoardOptions options;
    if (!reset) {
      options = Fault(sim::Direction::kToHost, kSecondFrameAnswers + 40, sim::LineFault::Kind::kSilence);
    }
    sim::Board board(options);
    board.PowerOnBootMode();
    sim::States last_byte_at = 0;
    link::PortOpener opener = [&](const std::string&) -> std::unique_ptr<link::SerialLine> {
      return std::make_unique<WatchedLine>(sim::MakeSimulatedLine(board), board, reset ? kMidSecondFrame : 0,
                                           last_byte_at);
    };
    RecordingReporter reporter;
    std::atomic<bool> cancel{false};
    BoardUi ui(reporter, 0, "sim", cancel);
    const BoardOutcome outcome = RunBoard("sim", opener, kLength, ui, nullptr, {500000, true});
    const sim::States ended_at = board.Now();
    EXPECT_EQ(outcome.code, ExitCode::kContents);
    EXPECT_EQ(outcome.message, "Flash Programming Error (Timeout)");
    ASSERT_GT(last_byte_at, 0u);
    const double silent_ms = board.StatesToMilliseconds(ended_at - last_byte_at);
    std::printf("reported %.0f ms after the board's last byte\n", silent_ms);
    EXPECT_LE(silent_ms, 3000.0);
    EXPECT_TRUE(board.FlashViolations().empty());
  }
}

// Every frame size programs a random image (few blank blocks, so the frames are full).
TEST(FrameSizes, EachProgramsARandomImage) {
  constexpr std::int32_t kRandomLength = 32 * 1024;
  for (const std::int32_t frame : {32, 1024, 3072}) {
    SCOPED_TRACE(frame);
    image::EraseImageBuffer();
    std::uint32_t x = 0x9E3779B9u + static_cast<std::uint32_t>(frame);
    for (std::int32_t i = 0; i < kRandomLength; ++i) {
      x ^= x << 13;
      x ^= x >> 17;
      x ^= x << 5;
      image::ImageBuffer()[static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(x);
    }
    sim::Board board;
    board.PowerOnBootMode();
    link::PortOpener opener = [&](const std::string&) { return sim::MakeSimulatedLine(board); };
    RecordingReporter reporter;
    std::atomic<bool> cancel{false};
    BoardUi ui(reporter, 0, "sim", cancel);
    const BoardOutcome outcome = RunBoard("sim", opener, kRandomLength, ui, nullptr, {500000, true, frame});
    ASSERT_EQ(outcome.code, ExitCode::kSuccess) << outcome.message;
    EXPECT_EQ(outcome.frame_bytes, frame);
    EXPECT_EQ(std::memcmp(board.FlashContents(), image::ImageBuffer().data(), image::kImageSize), 0);
    EXPECT_TRUE(board.FlashViolations().empty());
  }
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
        Case{"NoisyPayloadByteIsSentAgain",
             {0, true},
             Faults({Noise(FirstFrameAt(false) + 34 + 100)}),
             false,
             ExitCode::kSuccess,
             kDone},
        Case{"NoisyFrameHeaderIsSentAgain",
             {500000, true},
             Faults({Noise(SecondFrameAt(true) + 2)}),
             false,
             ExitCode::kSuccess,
             kDone},
        Case{"FrameDamagedTwiceIsNotProgrammed",
             {500000, true},
             Faults({Noise(SecondFrameAt(true) + 34 + 7), Noise(SecondFrameAt(true) + kSecondFrameBytes + 34 + 9)}),
             false,
             ExitCode::kContents,
             link::text::FrameTwice(0x0600, 0x11FF),
             0x0200},
        // Answers lost or damaged on their way back, where the board's next answer tells what happened.
        Case{"LostProgressByteIsRecovered",
             {500000, true},
             Fault(sim::Direction::kToHost, kFirstFrameAnswers + 5, sim::LineFault::Kind::kDrop),
             false,
             ExitCode::kSuccess,
             kDone},
        Case{"DamagedProgressByteIsRecovered",
             {500000, true},
             Fault(sim::Direction::kToHost, kSecondFrameAnswers + 40, sim::LineFault::Kind::kReplace, 'E'),
             false,
             ExitCode::kSuccess,
             kDone},
        Case{"LostGAfterTheLastProgressByteIsRecovered",
             {500000, true},
             Fault(sim::Direction::kToHost, kFirstFrameAnswers + 16, sim::LineFault::Kind::kDrop),
             false,
             ExitCode::kSuccess,
             kDone},
        Case{"LostGOfTheLastFrameWithoutVerify",
             {500000, false},
             // The last frame (0x1E00-0x1FDF, 15 blocks) after the second and third (97 answers each).
             Fault(sim::Direction::kToHost, kSecondFrameAnswers + 97 + 97 + 15, sim::LineFault::Kind::kDrop),
             false,
             ExitCode::kSuccess,
             kDone},
        Case{"LostNIsSentAgain",
             {500000, true},
             Faults({Noise(FirstFrameAt(true) + 34 + 100),
                     LineFault(sim::Direction::kToHost, kFirstFrameAnswers, sim::LineFault::Kind::kDrop)}),
             false,
             ExitCode::kSuccess,
             kDone},
        // A frame's last progress byte and its 'G' both lost: the host cannot tell that from a board
        // that stopped in the last block, and the run ends there.
        Case{"LostLastProgressByteAndGFail",
             {500000, true},
             Faults({LineFault(sim::Direction::kToHost, kSecondFrameAnswers + 95, sim::LineFault::Kind::kDrop),
                     LineFault(sim::Direction::kToHost, kSecondFrameAnswers + 96, sim::LineFault::Kind::kDrop)}),
             false,
             ExitCode::kContents,
             "Flash Programming Error (Timeout)",
             0x1200},
        // The last frame's 'G' doubled: an answer out of step, never a success; without the verify
        // the host's listen after the last frame catches it, with the verify the verify's exchange.
        Case{"DoubledLastAnswerWithoutVerify",
             {500000, false},
             Fault(sim::Direction::kToHost, kSecondFrameAnswers + 97 + 97 + 15, sim::LineFault::Kind::kDuplicate),
             false,
             ExitCode::kContents,
             "Flash Programming Error (Code=G)",
             0x1FE0},
        Case{"DoubledLastAnswerWithVerify",
             {500000, true},
             Fault(sim::Direction::kToHost, kSecondFrameAnswers + 97 + 97 + 15, sim::LineFault::Kind::kDuplicate),
             false,
             ExitCode::kContents,
             // The verify takes the doubled 'G' for its own: its CRCs come a byte late, and the
             // block by block look's answer is the last byte of one.
             "Verify Error (Code=0)",
             0x1FE0},
        Case{"DroppedSecondStageByteIsSentAgain",
             {500000, true},
             Fault(sim::Direction::kToChip, DownloadAt(true) + 34 + 5, sim::LineFault::Kind::kDrop),
             false,
             ExitCode::kSuccess,
             kDone},
        Case{"DroppedPayloadByteIsSentAgain",
             {500000, true},
             Fault(sim::Direction::kToChip, SecondFrameAt(true) + 34 + 1000, sim::LineFault::Kind::kDrop),
             false,
             ExitCode::kSuccess,
             kDone},
        Case{"NoisySecondStageIsSentAgain",
             {500000, true},
             Faults({Noise(DownloadAt(true) + 34 + 5)}),
             false,
             ExitCode::kSuccess,
             kDone},
        Case{"SecondStageDamagedTwiceProgramsNothing",
             {500000, true},
             Faults({Noise(DownloadAt(true) + 34 + 5), Noise(DownloadAt(true) + DownloadBytes() + 34 + 5)}),
             false,
             ExitCode::kLoader,
             link::text::SecondStageTwice(),
             0},
        Case{"WrongEchoOfLoaderByte0",
             {0, true},
             Faults({LineFault(sim::Direction::kToHost, kEchoOf0, sim::LineFault::Kind::kNoise, 0x5A)}),
             false,
             ExitCode::kLoader,
             "Boot Loader Echoback Error[@000]",
             0},
        Case{"WrongEchoOfLoaderByte100",
             {0, true},
             Faults({LineFault(sim::Direction::kToHost, kEchoOf0 + 0x100, sim::LineFault::Kind::kNoise, 0x5A)}),
             false,
             ExitCode::kLoader,
             "Boot Loader Echoback Error[@100]",
             0},
        Case{"WrongEchoOfLoaderByte2FF",
             {0, true},
             Faults({LineFault(sim::Direction::kToHost, kEchoOf0 + 0x2FF, sim::LineFault::Kind::kNoise, 0x5A)}),
             false,
             ExitCode::kLoader,
             "Boot Loader Echoback Error[@2FF]",
             0}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace zq::cli
