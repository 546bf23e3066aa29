// --sim: the in-process simulated board, with the simulator's fault injection for the failure
// classes, the flash compare after a completed run, and the flash dump.
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "cli/flash_run.h"
#include "cli/sim_run.h"
#include "cli/texts.h"
#include "cli/tests/test_support.h"
#include "image/image_buffer.h"
#include "link/messages.h"
#include "sim/chip/board.h"
#include "simline/sim_line.h"

namespace zq::cli {
namespace {
namespace fs = std::filesystem;

using testing::RecordingReporter;

// 200 is no multiple of the 32-byte block, so the run has to send a partly filled last block. 200
// / 32 = 6.25, which rounds up to 7 blocks or 224 bytes; bytes 200 to 223 go out as the 0xFF that
// LoadPattern leaves beyond the pattern.
constexpr std::int32_t kImageLength = 200;
constexpr std::int32_t kSendLength = 224;

// Gives each test a freshly loaded image and a scratch directory. The image buffer is shared by
// the whole process and the runs are passed only a length, so the pattern has to be in place
// before a run starts.
class SimRunTest : public ::testing::Test {
 protected:
  void SetUp() override {
    testing::LoadPattern(kImageLength, 0xA5);
    // The process ID keeps test processes running side by side out of each other's directory.
    // Within one process the tests reuse the name, which works because TearDown removes the
    // directory with its dumps.
    dir_ = fs::temp_directory_path() / ("zq-cli-sim-" + std::to_string(getpid()));
    fs::create_directories(dir_);
  }
  void TearDown() override { fs::remove_all(dir_); }

  // Keeps the order of reporting, so comparing the result with a whole list checks the number and
  // order of the events as well as their texts.
  static std::vector<std::string> Messages(const RecordingReporter& reporter, Event::Kind kind) {
    std::vector<std::string> out;
    for (const Event& e : reporter.Of(kind)) out.push_back(e.message);
    return out;
  }

  fs::path dir_;
};

// One row of the fault table. A row that leaves out the reason still checks it: the error event
// must then carry an empty one.
struct FaultCase {
  const char* name;
  sim::BoardOptions board;
  ExitCode code;
  std::string message;
  std::string reason = {};  // the line under the message, if any
};

sim::BoardOptions WithLineFault(sim::LineFault fault) {
  sim::BoardOptions options;
  options.line_faults.push_back(fault);
  return options;
}

// Runs each fault on its own and expects exactly one error and one result, both belonging to the
// phase that the fault breaks.
TEST_F(SimRunTest, FaultsOfTheSimulatedBoardEndInTheirFailureClass) {
  sim::BoardOptions erase_fails;
  erase_fails.boot.erase_fails = true;
  sim::BoardOptions stuck_bit;
  // The fault shows only if the image needs a 0 there. Byte 0x21 is 33, and 33 * 7 + 0xA5 = 396,
  // stored as 0x8C, whose bit 0 is 0. Another seed could put a 1 there, which erased flash already
  // holds, and the run would then succeed.
  stuck_bit.flash_faults.bits.push_back({0x000021, 0, 0});  // a 0 bit of the second block never programs
  // The number after the direction counts the chip's bytes from 0: 0 answers the bit-rate run, 1
  // is the confirmation 0xAA, 2 and 3 echo the size, and 4 echoes the first loader byte. A doubled
  // byte is taken for the next answer, so the error names the step after it. The block answers
  // start at 775, so the seventh and last is 775 + 6 = 781.
  const FaultCase cases[] = {
      {"no answer to the bit-rate run",
       WithLineFault({sim::Direction::kToHost, 0, sim::LineFault::Kind::kDrop, 0, 0.0, false}), ExitCode::kHandshake,
       "Handshake timeout Error[00]"},
      {"wrong confirmation",
       WithLineFault({sim::Direction::kToHost, 1, sim::LineFault::Kind::kReplace, 0x55, 0.0, false}),
       ExitCode::kHandshake, "Handshake Error[AA-55]"},
      {"echo of the first loader byte garbled",
       WithLineFault({sim::Direction::kToHost, 4, sim::LineFault::Kind::kNoise, 0x01, 0.0, false}), ExitCode::kLoader,
       "Boot Loader Echoback Error[@000]"},
      {"erase fails", erase_fails, ExitCode::kLoader, "Invalid responce from ZQ5826 [AA-FF]"},
      {"a flash cell that never programs", stuck_bit, ExitCode::kContents, "Flash Programming Error (Code=E)"},
      // A doubled answer before the contents: the Part's message names the early byte, the reason
      // line says that the expected one followed it.
      {"the bit-rate run answered twice",
       WithLineFault({sim::Direction::kToHost, 0, sim::LineFault::Kind::kDuplicate, 0, 0.0, false}),
       ExitCode::kHandshake, "Handshake Error[AA-00]", std::string(link::text::kReasonEarlyAnswer)},
      {"the confirmation answered twice",
       WithLineFault({sim::Direction::kToHost, 1, sim::LineFault::Kind::kDuplicate, 0, 0.0, false}), ExitCode::kLoader,
       "Boot Loader Echoback Error[Size H]", std::string(link::text::kReasonEarlyAnswer)},
      {"the first loader byte echoed twice",
       WithLineFault({sim::Direction::kToHost, 4, sim::LineFault::Kind::kDuplicate, 0, 0.0, false}), ExitCode::kLoader,
       "Boot Loader Echoback Error[@001]", std::string(link::text::kReasonEarlyAnswer)},
      // The chip's bytes: 775 before the first block's answer; 224 bytes are 7 blocks.
      {"the last block answered twice",
       WithLineFault({sim::Direction::kToHost, 775 + 6, sim::LineFault::Kind::kDuplicate, 0, 0.0, false}),
       ExitCode::kContents, "Flash Programming Error (Code=G)", std::string(link::text::kReasonOutOfStep)},
  };
  for (const FaultCase& c : cases) {
    SCOPED_TRACE(c.name);
    RecordingReporter reporter;
    std::atomic<bool> cancel{false};
    const ExitCode code = RunOnSimulatedBoard(kSendLength, {}, c.board, reporter, cancel);
    EXPECT_EQ(code, c.code);
    EXPECT_EQ(Messages(reporter, Event::Kind::kError), std::vector<std::string>{c.message});
    for (const Event& e : reporter.Of(Event::Kind::kError)) EXPECT_EQ(e.reason, c.reason);
    const auto results = reporter.Of(Event::Kind::kResult);
    // An assertion, because results[0] below needs an element. A failure here ends the test, and
    // the remaining rows do not run.
    ASSERT_EQ(results.size(), 1u);
    EXPECT_EQ(results[0].code, c.code);
    EXPECT_EQ(results[0].port, "sim");
    // No compare after a failed run.
    EXPECT_TRUE(reporter.Of(Event::Kind::kNote).empty());
  }
}

TEST_F(SimRunTest, ACompletedRunIsComparedWithTheImageAndDumped) {
  SimRunOptions options;
  options.dump_path = (dir_ / "flash.bin").string();
  RecordingReporter reporter;
  std::atomic<bool> cancel{false};

  EXPECT_EQ(RunOnSimulatedBoard(kSendLength, options, {}, reporter, cancel), ExitCode::kSuccess);

  EXPECT_TRUE(reporter.Of(Event::Kind::kError).empty());
  EXPECT_EQ(Messages(reporter, Event::Kind::kNote),
            (std::vector<std::string>{"Simulated flash matches the image.",
                                      "Simulated flash written to " + options.dump_path}));
  EXPECT_EQ(Messages(reporter, Event::Kind::kResult), std::vector<std::string>{"Programing completed."});
  std::ifstream in(options.dump_path, std::ios::binary);
  const std::vector<std::uint8_t> dump{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  // Compares the whole buffer and not just the 224 bytes sent, so the flash beyond them must still
  // read 0xFF. A dump that could not be opened reads as empty and fails here.
  EXPECT_EQ(dump, std::vector<std::uint8_t>(image::ImageBuffer().begin(), image::ImageBuffer().end()));
}

TEST_F(SimRunTest, TwoSimulatedBoardsAtOnceOneFailing) {
  sim::BoardOptions silent_options;
  // Loses the confirmation but lets the answer to the bit-rate run through, so the time-out names
  // AA, where losing byte 0 names 00.
  silent_options.line_faults.push_back({sim::Direction::kToHost, 1, sim::LineFault::Kind::kDrop, 0, 0.0, false});
  sim::Board good, silent(silent_options);
  good.PowerOnBootMode();
  silent.PowerOnBootMode();
  RecordingReporter reporter;
  std::atomic<bool> cancel{false};

  const ExitCode code =
      RunBoards({{"board-a", sim::SimulatedPortOpener(good)}, {"board-b", sim::SimulatedPortOpener(silent)}},
                kSendLength, reporter, cancel);

  EXPECT_EQ(code, ExitCode::kHandshake);
  // The board number is the position in the list given to RunBoards: 0 is board-a, 1 is board-b.
  const auto a = reporter.Of(Event::Kind::kResult, 0);
  const auto b = reporter.Of(Event::Kind::kResult, 1);
  ASSERT_EQ(a.size(), 1u);
  ASSERT_EQ(b.size(), 1u);
  EXPECT_EQ(a[0].code, ExitCode::kSuccess);
  EXPECT_EQ(b[0].message, "Handshake timeout Error[AA]");
  // -1 means that no byte differs: the other board's failure must not disturb this one's
  // programming.
  EXPECT_EQ(FirstDifference(good.FlashContents(), image::ImageBuffer().data()), -1);
  const auto summary = reporter.Of(Event::Kind::kSummary);
  ASSERT_EQ(summary.size(), 1u);
  EXPECT_EQ(summary[0].failed, 1);
}

// The silent board fails at the first answer, before anything is erased or written, so the dump
// shows the flash as it was at the start.
TEST_F(SimRunTest, TheDumpIsWrittenAfterAFailureAndAnUnwritableDumpIsReported) {
  const auto silent = WithLineFault({sim::Direction::kToHost, 0, sim::LineFault::Kind::kDrop, 0, 0.0, false});
  std::atomic<bool> cancel{false};

  SimRunOptions options;
  options.dump_path = (dir_ / "flash.bin").string();
  RecordingReporter reporter;
  EXPECT_EQ(RunOnSimulatedBoard(kSendLength, options, silent, reporter, cancel), ExitCode::kHandshake);
  std::ifstream in(options.dump_path, std::ios::binary);
  const std::vector<std::uint8_t> dump{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  // The parentheses matter: braces would make a vector of two elements instead of kFlashSize bytes
  // of 0xFF.
  EXPECT_EQ(dump, std::vector<std::uint8_t>(sim::Board::kFlashSize, 0xFF));  // a new board, untouched

  // The parent directory is never created, so opening the file for writing fails.
  options.dump_path = (dir_ / "no-such-dir" / "flash.bin").string();
  // A second reporter keeps the first run's error out of the list compared below.
  RecordingReporter reporter2;
  // The run's own failure stays the exit code; the dump's failure is reported as well.
  EXPECT_EQ(RunOnSimulatedBoard(kSendLength, options, silent, reporter2, cancel), ExitCode::kHandshake);
  EXPECT_EQ(Messages(reporter2, Event::Kind::kError),
            (std::vector<std::string>{"Handshake timeout Error[00]", "Error writing " + options.dump_path}));
}

}  // namespace
}  // namespace zq::cli
