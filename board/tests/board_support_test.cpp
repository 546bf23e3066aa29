// The board support for C programs on the simulated chip: the start-up code prepares RAM as C
// expects, sci1_init() chooses the clock select and bit-rate register for a rate, or refuses it,
// and the vector table calls a program's handler or reports the vector. The probe programs
// (sci1_probe.c, vectors_probe.c, sci1_rx_probe.c) report over serial channel 1; each is built by
// every toolchain there is (gcc-h8300-hms, h8300-elf GCC 12) and must behave the same.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include "sim/chip/board.h"
#include "sim/chip/flash.h"

namespace zq::sim {
namespace {

constexpr int kHostRate = 9600;

// The probes as one toolchain built them (their flash images).
struct Probes {
  const char* name;
  const char* sci1;
  const char* vectors;
  const char* sci1_rx;
};

class BoardSupportTest : public ::testing::TestWithParam<Probes> {
 protected:
  void SetUp() override { Start(GetParam().sci1); }

  void Start(const char* path) {
    std::ifstream in(path, std::ios::binary);
    const std::vector<std::uint8_t> image{std::istreambuf_iterator<char>(in), {}};
    ASSERT_FALSE(image.empty()) << path;
    ASSERT_LE(image.size(), Board::kFlashSize);
    std::copy(image.begin(), image.end(), board_.flash().MutableContents());
    // RAM as a reset leaves it: not zero. The start-up code must set up .data and .bss itself.
    std::fill(board_.Ram(), board_.Ram() + Board::kRamSize, 0xA5);
    board_.SetHostLine(kHostRate);
    board_.PowerOnUserMode();
  }

  // Up to `n` bytes from the board, each within `ms` milliseconds of the one before.
  std::string Receive(std::size_t n, double ms = 1000) {
    std::string got;
    while (got.size() < n) {
      const std::optional<std::uint8_t> byte = board_.HostReceive(board_.MillisecondsToStates(ms));
      if (!byte) break;
      got.push_back(static_cast<char>(*byte));
    }
    return got;
  }

  Board board_;
};

TEST_P(BoardSupportTest, StartUpCopiesDataAndClearsBss) {
  EXPECT_EQ(Receive(8), std::string("probe\r\n") + '\0') << board_.StopReason();
  EXPECT_EQ(board_.StopReason(), "");
}

struct RateCase {
  unsigned long rate;
  bool accepted;
  int smr;  // SMR1 and BRR1 after the call (the 9600 bit/s setting, 0 and 51, when refused)
  int brr;
};

TEST_P(BoardSupportTest, InitChoosesTheFinestSettingWithinTolerance) {
  ASSERT_EQ(Receive(8).size(), 8u) << board_.StopReason();
  // 16 MHz clock: one bit lasts 32 * 4^SMR * (BRR + 1) states.
  const RateCase cases[] = {
      {9600, true, 0, 51},    {19200, true, 0, 25}, {38400, true, 0, 12},
      {31250, true, 0, 15},   {62500, true, 0, 7},  {500000, true, 0, 0},  // fastest: BRR 0
      {4800, true, 0, 103},   {300, true, 2, 103},  {110, true, 3, 70},
      {31, true, 3, 251},      // slowest that fits: BRR 251 at SMR 3
      {30, false, 0, 51},      // needs BRR 259 at the slowest clock
      {57600, false, 0, 51},   // nearest is 3.5 % off
      {115200, false, 0, 51},  // nearest is 8.5 % off
      {500001, false, 0, 51}, {0, false, 0, 51},    {0xFFFFFFFFul, false, 0, 51},
  };
  for (const RateCase& c : cases) {
    SCOPED_TRACE(c.rate);
    for (int shift = 24; shift >= 0; shift -= 8) board_.HostSend(static_cast<std::uint8_t>(c.rate >> shift), kHostRate);
    const std::string answer = Receive(3);
    ASSERT_EQ(answer.size(), 3u) << board_.StopReason();
    EXPECT_EQ(static_cast<std::uint8_t>(answer[0]), c.accepted ? 0x00 : 0xFF);
    EXPECT_EQ(static_cast<std::uint8_t>(answer[1]), c.smr);
    EXPECT_EQ(static_cast<std::uint8_t>(answer[2]), c.brr);
  }
}

TEST_P(BoardSupportTest, VectorsCallTheProgramsHandlerOrReportTheVector) {
  Start(GetParam().vectors);
  // Two TRAPA #1 ran the program's handler and came back with the register intact; TRAPA #3 has
  // no handler: its vector is reported and the program halts there instead of returning.
  EXPECT_EQ(Receive(100, 50), "trap 2A\r\nunhandled vector 11\r\n") << board_.StopReason();
  EXPECT_EQ(board_.StopState(), BoardStop::kHalted);
}

TEST_P(BoardSupportTest, ReceiveByInterruptKeepsWhatFitsInTheBufferInOrder) {
  Start(GetParam().sci1_rx);
  ASSERT_EQ(Receive(7), "ready\r\n") << board_.StopReason();
  // 100 bytes while the program does not read: the buffer keeps the first 63 (one place stays
  // empty to tell full from empty), the rest are dropped.
  std::string sent;
  for (int i = 0; i < 100; ++i) sent.push_back(static_cast<char>(i));
  for (const char c : sent) board_.HostSend(static_cast<std::uint8_t>(c), kHostRate);
  EXPECT_EQ(Receive(sent.size()), sent.substr(0, 63)) << board_.StopReason();
  // Emptied, it goes on taking bytes (its indexes have wrapped around).
  board_.HostSend(0xAA, kHostRate);
  EXPECT_EQ(Receive(1), "\xAA") << board_.StopReason();
}

const Probes kProbes[] = {
#ifdef ZQ_SCI1_PROBE
    {"GccH8300Hms", ZQ_SCI1_PROBE, ZQ_VECTORS_PROBE, ZQ_SCI1_RX_PROBE},
#endif
#ifdef ZQ_SCI1_PROBE_ELF
    {"Gcc12Elf", ZQ_SCI1_PROBE_ELF, ZQ_VECTORS_PROBE_ELF, ZQ_SCI1_RX_PROBE_ELF},
#endif
};
INSTANTIATE_TEST_SUITE_P(Toolchains, BoardSupportTest, ::testing::ValuesIn(kProbes),
                         [](const ::testing::TestParamInfo<Probes>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace zq::sim
