// Assembled programs on the whole board: downloaded through the boot program and run from RAM,
// or programmed into flash and started from the reset vector.

#include <gtest/gtest.h>

#include <cstdint>
#include <fstream>
#include <iterator>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "sim/chip/board.h"
#include "sim/chip/boot_program.h"
#include "sim/chip/flash.h"
#include "sim/cpu/bus.h"
#include "sim/cpu/cpu.h"

namespace zq::sim {
namespace {

std::vector<std::uint8_t> LoadProgram(const std::string& name) {
  std::ifstream in(std::string(ZQ_SIM_TEST_PROGRAMS) + "/" + name, std::ios::binary);
  return std::vector<std::uint8_t>(std::istreambuf_iterator<char>(in), {});
}

class BoardProgramTest : public ::testing::Test {
 protected:
  void SetUp() override {
    echo_ = LoadProgram("echo_program.bin");
    ASSERT_FALSE(echo_.empty()) << "echo_program.bin was not built (H8/300H cross tools missing?)";
  }
  std::optional<std::uint8_t> Receive(Board& board) { return board.HostReceive(board.MillisecondsToStates(5010)); }
  std::optional<std::uint8_t> Exchange(Board& board, std::uint8_t byte) {
    board.HostSend(byte);
    return Receive(board);
  }
  // The boot exchange with `program`; true when every answer was right.
  bool Download(Board& board, const std::vector<std::uint8_t>& program) {
    for (int i = 0; i < 11; ++i) board.HostSend(0x00);
    if (Receive(board) != 0x00 || Exchange(board, 0x55) != 0xAA) return false;
    if (Exchange(board, static_cast<std::uint8_t>(program.size() >> 8)) != program.size() >> 8) return false;
    if (Exchange(board, static_cast<std::uint8_t>(program.size())) != (program.size() & 0xFF)) return false;
    for (std::uint8_t b : program) {
      if (Exchange(board, b) != b) return false;
    }
    return Receive(board) == 0xAA;
  }
  std::vector<std::uint8_t> echo_;
};

TEST_F(BoardProgramTest, DownloadedProgramRunsWhereverItIsLoaded) {
  for (Address load : {Address{0xFFF300}, Address{0xFFEF20}, Address{0xFFF500}}) {
    BoardOptions options;
    options.boot.load_address = load;
    Board board(options);
    board.PowerOnBootMode();
    ASSERT_TRUE(Download(board, echo_)) << std::hex << load;
    EXPECT_EQ(Receive(board), 'O') << board.StopReason();
    EXPECT_EQ(Receive(board), 'K');
    for (std::uint8_t b : {0x00, 0x41, 0x7F, 0xFE}) {
      EXPECT_EQ(Exchange(board, b), static_cast<std::uint8_t>(b + 1)) << std::hex << load;
    }
    EXPECT_TRUE(board.StopReason().empty());
    EXPECT_TRUE(board.Resets().empty());
    // The program's stack lies just below 0xFFFF00; it wrote nothing else in RAM.
    const auto ranges = board.RamWrittenRanges();
    ASSERT_EQ(ranges.size(), 1u);
    EXPECT_EQ(ranges[0].first, 0xFFFEFCu);
    EXPECT_EQ(ranges[0].second, 0xFFFEFFu);
  }
}

TEST_F(BoardProgramTest, EchoKeepsExactTiming) {
  Board board;
  board.PowerOnBootMode();
  ASSERT_TRUE(Download(board, echo_));
  ASSERT_EQ(Receive(board), 'O');
  ASSERT_EQ(Receive(board), 'K');
  // Back to back bytes from the host are all answered: the polling loop keeps up with the line.
  for (int i = 0; i < 20; ++i) board.HostSend(static_cast<std::uint8_t>(i));
  for (int i = 0; i < 20; ++i) EXPECT_EQ(Receive(board), i + 1);
  EXPECT_EQ(board.sci().Peek(0xFFFFBC) & 0x38, 0);  // no overrun or framing error
}

TEST_F(BoardProgramTest, ProgrammedCodeStartsFromTheResetVector) {
  Board board;
  std::uint8_t* flash = board.flash().MutableContents();
  const std::uint8_t vector[4] = {0x00, 0x00, 0x01, 0x00};  // reset vector: 0x000100
  std::copy(std::begin(vector), std::end(vector), flash);
  std::copy(echo_.begin(), echo_.end(), flash + 0x100);
  board.PowerOnUserMode();
  // User code sets no bit rate: BRR keeps its reset value 0xFF, so the host listens at that rate.
  board.SetHostLine(static_cast<int>(16e6 / (32.0 * 256)));
  EXPECT_EQ(Receive(board), 'O') << board.StopReason();
  EXPECT_EQ(Receive(board), 'K');
  EXPECT_EQ(board.boot().phase(), BootProgram::Phase::kHalted);
  // The flash reads back through the bus without a device access (disassembly of flash code).
  std::uint8_t first = 0;
  ASSERT_TRUE(board.bus().Peek8(0x100, &first));
  EXPECT_EQ(first, echo_[0]);
}

// The watchdog, left running in watchdog mode, resets the chip; the CPU starts again from the reset
// vector 518 states later and the program runs from the top.
TEST_F(BoardProgramTest, WatchdogOverflowRestartsTheProgram) {
  const std::vector<std::uint8_t> program = LoadProgram("watchdog_program.bin");
  ASSERT_FALSE(program.empty());
  Board board;
  std::uint8_t* flash = board.flash().MutableContents();
  const std::uint8_t vector[4] = {0x00, 0x00, 0x01, 0x00};
  std::copy(std::begin(vector), std::end(vector), flash);
  std::copy(program.begin(), program.end(), flash + 0x100);
  board.PowerOnUserMode();
  board.SetHostLine(static_cast<int>(16e6 / (32.0 * 256)));
  std::vector<States> r_at;
  for (int i = 0; i < 3; ++i) {
    ASSERT_EQ(Receive(board), 'R') << i << ": " << board.StopReason();
    r_at.push_back(board.Now());
  }
  ASSERT_GE(board.Resets().size(), 2u);
  const ResetEvent& first = board.Resets()[0];
  EXPECT_EQ(first.reason, "watchdog overflow");
  EXPECT_GT(first.at, r_at[0]);
  EXPECT_LT(first.at, r_at[1]);
  // From one 'R' to the next: the same path each time, so the same number of states.
  EXPECT_EQ(r_at[2] - r_at[1], r_at[1] - r_at[0]);
  const ResetEvent& second = board.Resets()[1];
  EXPECT_EQ(second.at - first.at, r_at[2] - r_at[1]);
}

TEST_F(BoardProgramTest, UnknownOpcodeStopsTheBoardWithItsAddress) {
  Board board;
  board.PowerOnBootMode();
  ASSERT_TRUE(Download(board, {0x00, 0x00, 0x7B, 0x00, 0x00, 0x00}));  // nop, then no instruction
  board.RunFor(10000);
  EXPECT_EQ(board.cpu().state(), Cpu::State::kStopped);
  EXPECT_NE(board.StopReason().find("FFF302"), std::string::npos) << board.StopReason();
  EXPECT_NE(board.StopReason().find("7B"), std::string::npos) << board.StopReason();
}

// How the CPU has come to rest, for code programmed into flash at 0x100 and run from the reset
// vector. A halt loop or a SLEEP is no end while the watchdog counts towards a reset.
struct StopCase {
  const char* name;
  std::vector<std::uint8_t> code;
  BoardStop expected;
  bool watchdog_resets = false;  // the watchdog resets the chip within the first millisecond
};

void PrintTo(const StopCase& c, std::ostream* os) { *os << c.name; }

class BoardStopTest : public ::testing::TestWithParam<StopCase> {};

// mov.w #0xA560,r0; mov.w r0,@0xFFFF8C:16: the watchdog on in watchdog mode at phi/2.
#define WATCHDOG_ON 0x79, 0x00, 0xA5, 0x60, 0x6B, 0x80, 0xFF, 0x8C

TEST_P(BoardStopTest, SaysWhetherTheFirmwareHasEndedForGood) {
  const StopCase& c = GetParam();
  Board board;
  std::uint8_t* flash = board.flash().MutableContents();
  const std::uint8_t vector[4] = {0x00, 0x00, 0x01, 0x00};
  std::copy(std::begin(vector), std::end(vector), flash);
  std::copy(c.code.begin(), c.code.end(), flash + 0x100);
  EXPECT_EQ(board.StopState(), BoardStop::kRunning);  // before power-on: held
  board.PowerOnUserMode();
  board.RunFor(board.MillisecondsToStates(1));
  EXPECT_EQ(board.StopState(), c.expected) << board.StopReason();
  ASSERT_EQ(!board.Resets().empty(), c.watchdog_resets);
  if (c.watchdog_resets) {
    // The CPU came out of the last watchdog reset 518 states after it began.
    EXPECT_EQ(board.LastResetAt(), board.Resets().back().at + 518);
  } else {
    EXPECT_EQ(board.LastResetAt(), 0u);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Programs, BoardStopTest,
    ::testing::Values(StopCase{"HaltLoop", {0x40, 0xFE}, BoardStop::kHalted},
                      StopCase{"HaltLoopWord", {0x58, 0x00, 0xFF, 0xFC}, BoardStop::kHalted},
                      StopCase{"Sleep", {0x01, 0x80}, BoardStop::kAsleepForGood},
                      StopCase{"UnknownInstruction", {0x7B, 0x00, 0x00, 0x00}, BoardStop::kFault},
                      StopCase{"BusyLoop", {0x00, 0x00, 0x40, 0xFC}, BoardStop::kRunning},
                      StopCase{"HaltLoopWithWatchdogOn", {WATCHDOG_ON, 0x40, 0xFE}, BoardStop::kRunning, true},
                      StopCase{"SleepWithWatchdogOn", {WATCHDOG_ON, 0x01, 0x80}, BoardStop::kRunning, true}),
    [](const ::testing::TestParamInfo<StopCase>& info) { return std::string(info.param.name); });

#undef WATCHDOG_ON

// A debugger's breakpoint on the halt loop: the CPU stops at it before the loop's branch, so the
// firmware has not ended, whether the run is about to reach the breakpoint or has stopped there
// (a session that took the loop for the end sent GDB "exited" instead of the breakpoint's stop).
TEST(BoardStop, AHaltLoopWithABreakpointOnItIsNoEnd) {
  Board board;
  std::uint8_t* flash = board.flash().MutableContents();
  const std::uint8_t image[] = {0x00, 0x00, 0x01, 0x00};
  std::copy(std::begin(image), std::end(image), flash);
  flash[0x100] = 0x40;  // bra .
  flash[0x101] = 0xFE;
  board.PowerOnUserMode();
  board.cpu().SetBreakpoints({0x100});
  EXPECT_EQ(board.StopState(), BoardStop::kRunning);  // at the loop, before the breakpoint's check
  board.RunFor(board.MillisecondsToStates(1));
  EXPECT_TRUE(board.cpu().DebugHalted());
  EXPECT_EQ(board.StopState(), BoardStop::kRunning);
  board.cpu().SetBreakpoints({});
  EXPECT_EQ(board.StopState(), BoardStop::kHalted);
}

}  // namespace
}  // namespace zq::sim
