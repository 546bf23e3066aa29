// Whole runs of the three phases against the simulated board in the same process (virtual time):
// the flash memory ends up equal to the image, and faults injected on the line, in the boot program
// and in the flash memory produce their messages at the right step.
#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "image/image_buffer.h"
#include "link/loader.h"
#include "link/phases.h"
#include "link/tests/fake_line.h"
#include "sim/chip/board.h"
#include "simline/sim_line.h"

namespace zq::link {
namespace {

using testing::EndsWithErrorThenClose;
using testing::RecordingLine;
using testing::RecordingUi;
using testing::Trace;

// Loads an image of `length` bytes the way the loads do: all 0xFF, then the file's bytes.
void LoadImage(std::int32_t length) {
  image::EraseImageBuffer();
  auto& image = image::ImageBuffer();
  for (std::int32_t i = 0; i < length; ++i) {
    image[static_cast<std::size_t>(i)] = static_cast<std::uint8_t>((i * 37 + (i >> 9)) & 0xFF);
  }
}

// One run as the Send command makes it: open, set up, the three phases, close after success.
// Returns the result of the last phase that ran.
int RunOnBoard(sim::Board& board, Trace& trace, RecordingUi& ui, std::int32_t send_length) {
  board.PowerOnBootMode();
  PortHandle port = OpenPort("COM1", [&](const std::string& name) {
    return std::make_unique<RecordingLine>(trace, sim::SimulatedPortOpener(board)(name));
  });
  EXPECT_NE(port, kInvalidPort);
  SetupPort(port);
  if (BootHandshake(port, ui) < 0) return -1;
  if (SendLoader(port, ui) < 0) return -1;
  if (SendContents(port, send_length, ui) < 0) return -1;
  ClosePort(port);
  return 1;
}

struct LengthCase {
  std::int32_t image_length;
  std::int32_t send_length;
};

void PrintTo(const LengthCase& c, std::ostream* os) { *os << c.image_length << " bytes"; }

class SimulatedRun : public ::testing::TestWithParam<LengthCase> {};

TEST_P(SimulatedRun, FlashEqualsTheImagePaddedWithErasedBytes) {
  const LengthCase& c = GetParam();
  LoadImage(c.image_length);
  sim::Board board;
  Trace trace;
  RecordingUi ui(trace);

  ASSERT_EQ(RunOnBoard(board, trace, ui, c.send_length), 1) << ::testing::PrintToString(trace.Errors());

  EXPECT_TRUE(trace.Errors().empty());
  EXPECT_EQ(trace.closes, 1);
  const auto& image = image::ImageBuffer();
  const std::vector<std::uint8_t> flash(board.FlashContents(), board.FlashContents() + image.size());
  EXPECT_TRUE(std::equal(flash.begin(), flash.end(), image.begin()));
  for (std::int32_t i = c.image_length; i < static_cast<std::int32_t>(image.size()); ++i) {
    ASSERT_EQ(flash[static_cast<std::size_t>(i)], 0xFF) << "flash address " << i;
  }
  EXPECT_TRUE(board.FlashViolations().empty());
}

INSTANTIATE_TEST_SUITE_P(Lengths, SimulatedRun,
                         ::testing::Values(LengthCase{0, 0}, LengthCase{32, 32}, LengthCase{100, 128},
                                           LengthCase{131040, 131040}, LengthCase{131072, 131072}),
                         [](const auto& info) { return "Image" + std::to_string(info.param.image_length); });

// The chip's bytes on the line, counted from power-on: the boot program's 0x00 (0) and 0xAA (1),
// the size echoes (2, 3), the echo of loader byte k (4 + k), the erase report (772), then the
// writer program's 'A' (773), 'G' (774) and the answer to block j (775 + j).
constexpr std::uint64_t kEchoOf0 = 4;
constexpr std::uint64_t kEraseReport = 4 + kLoaderSize;
constexpr std::uint64_t kWriterG = kEraseReport + 2;
constexpr std::uint64_t kBlock0Answer = kWriterG + 1;

sim::LineFault ToHost(std::uint64_t index, sim::LineFault::Kind kind, std::uint8_t value = 0, double delay_ms = 0) {
  sim::LineFault f;
  f.direction = sim::Direction::kToHost;
  f.index = index;
  f.kind = kind;
  f.value = value;
  f.delay_ms = delay_ms;
  return f;
}

struct FaultCase {
  const char* name;
  sim::BoardOptions options;
  std::string message;
};

sim::BoardOptions WithLineFault(const sim::LineFault& fault) {
  sim::BoardOptions o;
  o.line_faults.push_back(fault);
  return o;
}

std::vector<FaultCase> FaultCases() {
  using K = sim::LineFault::Kind;
  const LoaderBytes& loader = LoaderImage();
  std::vector<FaultCase> cases{
      {"Silence", WithLineFault(ToHost(0, K::kSilence)), "Handshake timeout Error[00]"},
      {"WrongRateAnswer", WithLineFault(ToHost(0, K::kReplace, 0x7E)), "Handshake Error[00-7E]"},
      {"NoConfirmation", WithLineFault(ToHost(1, K::kDrop)), "Handshake timeout Error[AA]"},
      {"SizeEchoMissing", WithLineFault(ToHost(2, K::kDrop)), "Boot Loader Echoback Error[Size H]"},
      {"WrongEchoByte0", WithLineFault(ToHost(kEchoOf0, K::kReplace, loader[0] ^ 0x5A)),
       "Boot Loader Echoback Error[@000]"},
      {"WrongEchoByte100", WithLineFault(ToHost(kEchoOf0 + 100, K::kReplace, loader[100] ^ 0x5A)),
       "Boot Loader Echoback Error[@064]"},
      {"WrongEchoByte767", WithLineFault(ToHost(kEchoOf0 + 767, K::kReplace, loader[767] ^ 0x5A)),
       "Boot Loader Echoback Error[@2FF]"},
      {"EraseReportLate", WithLineFault(ToHost(kEraseReport, K::kDelay, 0, 6000.0)),
       "Handshake timeout [Flash erased ACK]"},
      {"AWithoutG", WithLineFault(ToHost(kWriterG, K::kSilence)), "Write Program Handshake timeout [47]"},
      {"ThirdBlockNotAnswered", WithLineFault(ToHost(kBlock0Answer + 2, K::kSilence)),
       "Flash Programming Error (Timeout)"},
  };
  sim::BoardOptions erase_fails;
  erase_fails.boot.erase_fails = true;
  cases.push_back({"EraseFails", erase_fails, "Invalid responce from ZQ5826 [AA-FF]"});
  sim::BoardOptions dead_flash;
  dead_flash.flash_faults.nothing_programs = true;
  cases.push_back({"BitsNeverProgram", dead_flash, "Flash Programming Error (Code=E)"});
  return cases;
}

void PrintTo(const FaultCase& c, std::ostream* os) { *os << c.name; }

class SimulatedFault : public ::testing::TestWithParam<FaultCase> {};

TEST_P(SimulatedFault, ShowsItsMessageClosesOnceAndSendsNothingMore) {
  LoadImage(256);
  sim::Board board(GetParam().options);
  Trace trace;
  RecordingUi ui(trace);

  EXPECT_EQ(RunOnBoard(board, trace, ui, 256), -1);

  EXPECT_EQ(trace.Errors(), std::vector<std::string>{GetParam().message});
  EXPECT_TRUE(EndsWithErrorThenClose(trace));
}

INSTANTIATE_TEST_SUITE_P(Faults, SimulatedFault, ::testing::ValuesIn(FaultCases()),
                         [](const auto& info) { return std::string(info.param.name); });

// The board answers one block twice, and the last frame is then damaged on its way to the chip: a
// host that took the doubled answer for the next block's would run one answer ahead and take an
// earlier block's 'G' for the last one. Such a run never ends as a success.
// When the last frame loses a byte instead, the writer answers it only after its two-second wait
// for the rest of the frame, long after the run would have ended: the doubled answer must be
// caught in the exchange right after it.
enum class LastFrame { kIntact, kDamaged, kCut };

struct OutOfStepCase {
  const char* name;
  std::int32_t send_length;
  std::uint64_t doubled_answer;  // block whose answer arrives twice (from 0)
  LastFrame last_frame;          // kDamaged: its command byte arrives as 'Z' (answered 'Z');
                                 // kCut: its third byte never arrives
};

void PrintTo(const OutOfStepCase& c, std::ostream* os) { *os << c.name; }

class SimulatedOutOfStep : public ::testing::TestWithParam<OutOfStepCase> {};

TEST_P(SimulatedOutOfStep, ADoubledAnswerFailsTheRunWithACode) {
  const OutOfStepCase& c = GetParam();
  LoadImage(c.send_length);
  sim::BoardOptions options = WithLineFault(ToHost(kBlock0Answer + c.doubled_answer, sim::LineFault::Kind::kDuplicate));
  if (c.last_frame != LastFrame::kIntact) {
    // The host's bytes: 12 of the handshake, the size and the loader, then 34 per frame.
    const std::uint64_t last_frame = 12 + 2 + kLoaderSize + 34 * static_cast<std::uint64_t>(c.send_length / 32 - 1);
    sim::LineFault damage;
    damage.direction = sim::Direction::kToChip;
    if (c.last_frame == LastFrame::kDamaged) {
      damage.index = last_frame;
      damage.kind = sim::LineFault::Kind::kReplace;
      damage.value = 0x5A;
    } else {
      damage.index = last_frame + 2;
      damage.kind = sim::LineFault::Kind::kDrop;
    }
    options.line_faults.push_back(damage);
  }
  sim::Board board(options);
  Trace trace;
  RecordingUi ui(trace);

  EXPECT_EQ(RunOnBoard(board, trace, ui, c.send_length), -1);

  ASSERT_EQ(trace.Errors().size(), 1u);
  EXPECT_EQ(trace.Errors()[0].rfind("Flash Programming Error (Code=", 0), 0u) << trace.Errors()[0];
  EXPECT_TRUE(EndsWithErrorThenClose(trace));
}

INSTANTIATE_TEST_SUITE_P(Doubled, SimulatedOutOfStep,
                         ::testing::Values(OutOfStepCase{"MidRunLastFrameDamaged", 4096, 1225, LastFrame::kDamaged},
                                           OutOfStepCase{"LastBlock", 256, 7, LastFrame::kIntact},
                                           OutOfStepCase{"FirstBlockLastFrameDamaged", 256, 0, LastFrame::kDamaged},
                                           OutOfStepCase{"MidRunLastFrameCut", 2048, 30, LastFrame::kCut}),
                         [](const auto& info) { return std::string(info.param.name); });

// The writer's slowest block, one whose bits never program: 402 pulses, then its 'E'. The host's
// waits for a byte the board may still send count on it coming within kWorstProgrammingMs of the
// frame's end (the answer byte's own time included), a figure worked out from the writer's loops;
// the simulated chip runs the writer's instructions and times them by their bus accesses.
TEST(WriterTiming, TheSlowestBlockIsAnsweredWithinTheWorstProgrammingTime) {
  LoadImage(32);
  sim::BoardOptions options;
  options.flash_faults.nothing_programs = true;
  sim::Board board(options);
  Trace trace;
  RecordingUi ui(trace);
  board.PowerOnBootMode();
  PortHandle port = OpenPort("COM1", sim::SimulatedPortOpener(board));
  SetupPort(port);
  ASSERT_EQ(BootHandshake(port, ui), 1);
  ASSERT_EQ(SendLoader(port, ui), 1);
  const std::uint8_t frame_head[2] = {kWriteCommand, kFrameLength};
  SendBytes(port, frame_head, 2);
  SendBytes(port, image::ImageBuffer().data(), kBlockSize);
  const sim::States frame_end = board.HostSendDone();
  EXPECT_EQ(ReceiveByte(port), std::optional<std::uint8_t>('E'));
  const double ms = board.StatesToMilliseconds(board.Now() - frame_end);
  EXPECT_LE(ms, kWorstProgrammingMs);
  RecordProperty("answered_after_ms", std::to_string(ms));
  EXPECT_GE(ms, 0.9 * kWorstProgrammingMs) << "the figure is far above what the writer takes";
  EXPECT_EQ(board.FlashPulses().size(), 402u);
  ClosePort(port);
}

}  // namespace
}  // namespace zq::link
