// zq5826-flash against zq5826-sim on its pseudo-terminal, paced to wall time as a real board is: an
// answer that the board sends twice puts the host one answer ahead, and a fault in a later frame
// then leaves a block unprogrammed while the host took an earlier 'G' for its answer. On a
// pseudo-terminal the host's bytes leave at once (its drain does not wait), while the board takes
// them at the line's rate. Every such run must fail with the extra answer's code and the "out of
// step" reason, never end "Programing completed.". The same board run unpaced (--fast) answers
// before the frame could have crossed a real line, which is no fault.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <chrono>
#include <csignal>
#include <cstdint>
#include <fstream>
#include <ostream>
#include <thread>
#include <string>
#include <vector>

#include "cli/tests/test_support.h"
#include "cli/texts.h"
#include "link/loader.h"
#include "link/messages.h"
#include "tools/zq5826-sim/sim_child.h"

namespace zq::cli {
namespace {

using sim::testing::ChildProgram;
using sim::testing::PrivateFolder;
using sim::testing::SimChild;

constexpr int kBlocks = 8;  // 256 bytes: a run takes about two seconds at the line's pace
// The board's bytes to the host, counted from power-on: 0x00, 0xAA, two size echoes, the loader's
// echoes, the erase report, 'A', 'G', then one answer per frame. The extended writer's first stage
// then sends its channel setting (2 bytes) and answers the switch and the report at the new rate
// (1 + 3) and the second stage's download (1).
constexpr int kFirstAnswer = 4 + static_cast<int>(link::kLoaderSize) + 3;
constexpr int kExtendedFirstAnswer = kFirstAnswer + 2 + 4 + 1;
// The host's bytes: eleven 0x00 and 0x55, the size and the loader, then 34 per frame; the extended
// writer's two rate frames and the second stage's download come first, and its frames (of 32
// image bytes with --frame-size 32) are 66 bytes each.
constexpr int kFirstFrame = 12 + 2 + static_cast<int>(link::kLoaderSize);
int ExtendedFirstFrame() { return kFirstFrame + 2 * 34 + 34 + static_cast<int>(link::SecondStageImage().size()); }
constexpr int kExtendedFrame = 34 + 32;

struct FaultRun {
  const char* name;
  std::vector<std::string> sim_options;
  std::vector<std::string> flash_options;
  int exit_code;
  std::string message;  // the last line of the flasher's output on standard error ("" on success)
};

std::string ToHost(int index, const std::string& kind) { return "to-host:" + std::to_string(index) + ":" + kind; }
std::string ToChip(int index, const std::string& kind) { return "to-chip:" + std::to_string(index) + ":" + kind; }

std::vector<FaultRun> Runs() {
  const std::string out_of_step = std::string(link::text::kReasonOutOfStep);
  const int last = kFirstFrame + 34 * (kBlocks - 1);
  const int extended_last = ExtendedFirstFrame() + kExtendedFrame * (kBlocks - 1);
  return {
      // The third block's answer twice; the last frame's 'W' arrives as 'Z' (answered 'Z' at once)
      // or as 'I' (the writer starts again at block 0 and programs over it).
      {"LastCommandBecomesZ",
       {"--fault", ToHost(kFirstAnswer + 2, "duplicate"), "--fault", ToChip(last, "replace:0x5A")},
       {},
       7,
       out_of_step},
      {"LastCommandBecomesI",
       {"--fault", ToHost(kFirstAnswer + 2, "duplicate"), "--fault", ToChip(last, "replace:0x49")},
       {},
       7,
       out_of_step},
      // The last frame loses a byte: the writer answers only after its two-second wait for it.
      {"LastFrameCut",
       {"--fault", ToHost(kFirstAnswer + 2, "duplicate"), "--fault", ToChip(last + 2, "drop")},
       {},
       7,
       out_of_step},
      // The extended writer at the line's own rate, one block a frame, each answered by its block's
      // progress byte and 'G': the second frame's 'G' twice.
      {"ExtendedWriterLastCommandBecomesZ",
       {"--fault", ToHost(kExtendedFirstAnswer + 3, "duplicate"), "--fault", ToChip(extended_last, "replace:0x5A")},
       {"--baud", "9600", "--frame-size", "32"},
       7,
       out_of_step},
      // No fault: paced, and unpaced at both rates.
      {"Paced", {}, {}, 0, ""},
      {"Unpaced", {"--fast"}, {}, 0, ""},
      // Ten times real time: every answer comes early, and the writer's wait for the next frame
      // passes in a tenth of its time.
      {"PacedTenTimesRealTime", {"--speed", "10"}, {}, 0, ""},
      {"UnpacedExtendedWriter", {"--fast"}, {"--baud", "500000"}, 0, ""},
      {"PacedExtendedWriterWithVerify", {}, {"--baud", "500000", "--verify"}, 0, ""},
  };
}

void PrintTo(const FaultRun& run, std::ostream* os) { *os << run.name; }

// `size` random bytes from `seed` (xorshift; no 0xFF blocks for the extended writer to leave out),
// written to `path`.
std::vector<std::uint8_t> WriteRandomImage(const std::string& path, std::size_t size, std::uint32_t seed) {
  std::vector<std::uint8_t> image(size);
  std::uint32_t x = seed;
  for (auto& b : image) {
    x ^= x << 13;
    x ^= x >> 17;
    x ^= x << 5;
    b = static_cast<std::uint8_t>(x | 0x01);
  }
  std::ofstream(path, std::ios::binary)
      .write(reinterpret_cast<const char*>(image.data()), static_cast<std::streamsize>(image.size()));
  return image;
}

// The whole flash memory of random bytes.
void WriteRandomImage(const std::string& path) { WriteRandomImage(path, 128 * 1024, 0x9E3779B9); }

class PtyFaultRun : public ::testing::TestWithParam<FaultRun> {};

TEST_P(PtyFaultRun, AnExtraAnswerNeverEndsInSuccess) {
  const FaultRun& run = GetParam();
  PrivateFolder files;
  ASSERT_TRUE(files.ok());
  const std::string image_path = files / "image.bin";
  const std::vector<std::uint8_t> image = WriteRandomImage(image_path, kBlocks * 32, 0x2545F491);

  SimChild sim(ZQ_SIM_PROGRAM, run.sim_options);
  ASSERT_FALSE(sim.WaitForPort().empty()) << sim.Log();
  std::vector<std::string> args = {ZQ_FLASH_BINARY, image_path, "-p", sim.link()};
  args.insert(args.end(), run.flash_options.begin(), run.flash_options.end());
  ChildProgram flash(args, files, "flash");
  const int status = flash.Wait(std::chrono::seconds(60));
  const std::string err = flash.Log();

  EXPECT_EQ(status, run.exit_code) << flash.Out() << err << sim.Log();
  if (run.exit_code == 0) {
    EXPECT_EQ(err, "");
    ASSERT_EQ(sim.Stop(), 0);
    const std::vector<std::uint8_t> flash_memory = sim.Dump();
    ASSERT_GE(flash_memory.size(), image.size());
    EXPECT_TRUE(std::equal(image.begin(), image.end(), flash_memory.begin()));
  } else {
    EXPECT_NE(err.find("Flash Programming Error (Code=G)"), std::string::npos) << err;
    EXPECT_NE(err.find(run.message), std::string::npos) << err;
    EXPECT_EQ(flash.Out().find(text::kCompleted), std::string::npos) << flash.Out();
  }
}

INSTANTIATE_TEST_SUITE_P(Faults, PtyFaultRun, ::testing::ValuesIn(Runs()),
                         [](const auto& info) { return std::string(info.param.name); });

// Waits until the flasher's --json output holds the event `event` of phase `phase`.
bool WaitForEvent(const ChildProgram& flash, const std::string& event, const std::string& phase) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (std::chrono::steady_clock::now() < end) {
    for (const testing::JsonObject& o : testing::ParseJsonLines(flash.Out())) {
      if (testing::Str(o, "event") == event && testing::Str(o, "phase") == phase) return true;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return false;
}

struct CtrlCRun {
  const char* name;
  std::vector<std::string> sim_options;
  // What happens to the board once the event named below has come: a reset (SIGHUP) or nothing.
  bool reset_board;
  std::string event;
  std::string phase;
  std::chrono::milliseconds ctrl_c_after;
};

void PrintTo(const CtrlCRun& run, std::ostream* os) { *os << run.name; }

class PtyCtrlC : public ::testing::TestWithParam<CtrlCRun> {};

// A Ctrl-C while the host waits for an answer that is late or never comes ends the run at once with
// the cancel message and the cancel code, never with success (nor with the time-out that the wait
// would have come to): after a reset of the board during the bulk contents, and during the verify
// while a byte of the board's CRC answer is held up on the line.
TEST_P(PtyCtrlC, EndsAtOnceAsCancelled) {
  const CtrlCRun& run = GetParam();
  PrivateFolder files;
  ASSERT_TRUE(files.ok());
  const std::string image_path = files / "image.bin";
  WriteRandomImage(image_path);
  SimChild sim(ZQ_SIM_PROGRAM, run.sim_options);
  ASSERT_FALSE(sim.WaitForPort().empty()) << sim.Log();
  ChildProgram flash({ZQ_FLASH_BINARY, image_path, "-p", sim.link(), "--baud", "500000", "--verify", "--json"}, files,
                     "flash");
  ASSERT_TRUE(WaitForEvent(flash, run.event, run.phase)) << flash.Out() << flash.Log() << sim.Log();
  if (run.reset_board) sim.Signal(SIGHUP);
  std::this_thread::sleep_for(run.ctrl_c_after);
  flash.Signal(SIGINT);
  const auto pressed = std::chrono::steady_clock::now();
  const int status = flash.Wait(std::chrono::seconds(60));
  const auto took = std::chrono::steady_clock::now() - pressed;

  EXPECT_EQ(status, 9) << flash.Out() << flash.Log();
  EXPECT_NE(flash.Log().find(link::text::kContentsCanceled), std::string::npos) << flash.Log();
  EXPECT_EQ(flash.Out().find(text::kCompleted), std::string::npos) << flash.Out();
  // A tenth of a second and the program's end; generous for a loaded machine.
  EXPECT_LT(took, std::chrono::seconds(2));
}

// The board's bytes of the extended run: its 43 frames are answered by a progress byte per block
// (4096) and a 'G' each, then the verify by 'G' and its CRC-32 values.
constexpr int kVerifyAnswer = kExtendedFirstAnswer + 4096 + 43;

INSTANTIATE_TEST_SUITE_P(
    Waits, PtyCtrlC,
    ::testing::Values(
        CtrlCRun{"BoardResetDuringTheContents", {}, true, "phase_start", "contents", std::chrono::milliseconds(50)},
        CtrlCRun{"AnswerHeldUpDuringTheVerify",
                 {"--fault", ToHost(kVerifyAnswer + 10, "delay:4000")},
                 false,
                 "phase_end",
                 "contents",
                 std::chrono::milliseconds(1000)}),
    [](const auto& info) { return std::string(info.param.name); });

struct LostPortRun {
  const char* name;
  std::vector<std::string> flash_options;
};

void PrintTo(const LostPortRun& run, std::ostream* os) { *os << run.name; }

class PtyLostPort : public ::testing::TestWithParam<LostPortRun> {};

// The board's terminal goes away during the contents (as when a USB adapter is unplugged): the run
// ends at once with the contents' time-out message and its exit status, and the reason line says
// that the port stopped working, on the terminal and in the --json error event.
TEST_P(PtyLostPort, EndsWithTheTimeoutMessageAndSaysThePortWentAway) {
  PrivateFolder files;
  ASSERT_TRUE(files.ok());
  const std::string image_path = files / "image.bin";
  WriteRandomImage(image_path);
  SimChild sim(ZQ_SIM_PROGRAM, {});
  ASSERT_FALSE(sim.WaitForPort().empty()) << sim.Log();
  std::vector<std::string> args = {ZQ_FLASH_BINARY, image_path, "-p", sim.link(), "--json"};
  args.insert(args.end(), GetParam().flash_options.begin(), GetParam().flash_options.end());
  ChildProgram flash(args, files, "flash");
  ASSERT_TRUE(WaitForEvent(flash, "phase_start", "contents")) << flash.Out() << flash.Log() << sim.Log();
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  sim.Signal(SIGKILL);
  const auto gone = std::chrono::steady_clock::now();
  const int status = flash.Wait(std::chrono::seconds(60));
  const auto took = std::chrono::steady_clock::now() - gone;

  EXPECT_EQ(status, 7) << flash.Out() << flash.Log();
  const std::string reason(text::kReasonPortLost);
  EXPECT_NE(flash.Log().find(std::string(link::text::kBlockTimeout) + "\n" + reason), std::string::npos) << flash.Log();
  int errors = 0;
  for (const testing::JsonObject& o : testing::ParseJsonLines(flash.Out())) {
    if (testing::Str(o, "event") != "error") continue;
    ++errors;
    EXPECT_EQ(testing::Str(o, "message"), link::text::kBlockTimeout);
    EXPECT_EQ(testing::Str(o, "reason"), reason);
  }
  EXPECT_EQ(errors, 1) << flash.Out();
  EXPECT_LT(took, std::chrono::seconds(2));
}

INSTANTIATE_TEST_SUITE_P(Writers, PtyLostPort,
                         ::testing::Values(LostPortRun{"DefaultWriter", {}},
                                           LostPortRun{"ExtendedWriter", {"--baud", "500000"}}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace zq::cli
