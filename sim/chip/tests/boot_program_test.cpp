// The boot program stand-in seen from the host's end of the line: the bit-rate handshake, the
// download with echoes, the erase and its report, and the faults that can be injected.

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "sim/chip/board.h"
#include "sim/chip/boot_program.h"
#include "sim/chip/sci.h"

namespace zq::sim {
namespace {

using Answer = std::optional<std::uint8_t>;

class BootTest : public ::testing::Test {
 protected:
  Board& Make(BoardOptions options = {}) {
    board_ = std::make_unique<Board>(options);
    board_->PowerOnBootMode();
    return *board_;
  }
  Answer Receive() { return board_->HostReceive(board_->MillisecondsToStates(5010)); }
  Answer Exchange(std::uint8_t byte, int rate = 9600) {
    board_->HostSend(byte, rate);
    return Receive();
  }
  // Eleven 0x00 back to back, then the first answer.
  Answer Zeros(int rate = 9600) {
    for (int i = 0; i < 11; ++i) board_->HostSend(0x00, rate);
    return Receive();
  }
  // Handshake, size and program; returns the answers in order (none as -1).
  std::vector<int> Download(const std::vector<std::uint8_t>& program) {
    std::vector<int> answers;
    auto push = [&](Answer a) { answers.push_back(a ? *a : -1); };
    push(Zeros());
    push(Exchange(0x55));
    push(Exchange(static_cast<std::uint8_t>(program.size() >> 8)));
    push(Exchange(static_cast<std::uint8_t>(program.size())));
    for (std::uint8_t b : program) push(Exchange(b));
    push(Receive());
    return answers;
  }
  std::vector<int> Expected(const std::vector<std::uint8_t>& program, int last = 0xAA) {
    std::vector<int> e = {0x00, 0xAA, static_cast<int>(program.size() >> 8), static_cast<int>(program.size() & 0xFF)};
    e.insert(e.end(), program.begin(), program.end());
    e.push_back(last);
    return e;
  }
  std::unique_ptr<Board> board_;
};

// 0x7A 0x07 ... : a program that never runs far in these tests (the CPU is started on it).
const std::vector<std::uint8_t> kProgram = {0x01, 0x00, 0x6B, 0x20, 0x00, 0x00, 0x40, 0xFE};

TEST_F(BootTest, DownloadEchoesStoresErasesAndStarts) {
  Board& board = Make();
  std::copy(kProgram.begin(), kProgram.end(), board.flash().MutableContents() + 0x1000);
  States last_echo = 0;
  board.SetLineObserver([&](Direction d, std::uint8_t, States at, bool) {
    if (d == Direction::kToHost && board.boot().phase() == BootProgram::Phase::kErasing) last_echo = at;
  });
  EXPECT_EQ(Download(kProgram), Expected(kProgram));
  EXPECT_EQ(board.sci().Peek(Sci::kBrr), 51);
  EXPECT_EQ(board.sci().Peek(Sci::kSmr), 0x00);
  for (std::size_t i = 0; i < kProgram.size(); ++i) {
    EXPECT_EQ(board.Ram()[0xFFF300 - Board::kRamBase + i], kProgram[i]);
  }
  for (std::uint32_t a = 0; a < Board::kFlashSize; ++a) ASSERT_EQ(board.FlashContents()[a], 0xFF) << a;
  // The report comes after the erase time, and then the CPU runs the program.
  EXPECT_GE(board.Now() - last_echo, board.MillisecondsToStates(60));
  board.RunFor(2000);  // the report leaves the transmitter
  EXPECT_EQ(board.boot().phase(), BootProgram::Phase::kHandedOver);
  EXPECT_TRUE(board.RamWrittenRanges().empty());  // the boot program's stores are not the CPU's
}

TEST_F(BootTest, EchoComesWithinAFewBitTimes) {
  Board& board = Make();
  ASSERT_EQ(Zeros(), 0x00);
  ASSERT_EQ(Exchange(0x55), 0xAA);
  board.HostSend(0x00);
  const States sent = board.HostSendDone();
  ASSERT_EQ(Receive(), 0x00);
  const States bit = 1664;
  EXPECT_LT(board.Now() - sent, 13 * bit);
  EXPECT_GT(board.Now() - sent, 9 * bit);
}

// The host listens at its own rate: an answer the chip sends at 9600 bit/s does not arrive as sent.
TEST_F(BootTest, HostListeningAtAnotherRateGetsAGarbledAnswer) {
  Board& board = Make();
  ASSERT_EQ(Zeros(), 0x00);
  // At 4800 the host samples every second bit of 0xAA from the start: data bits 0, 2, 4, 6 read
  // 0, then the stop bit and the idle line read 1 (0xF8), and its stop bit sample finds the line idle.
  board.HostSend(0x55);
  board.SetHostLine(4800);
  EXPECT_EQ(Receive(), 0xF8);
  EXPECT_EQ(board.HostFramingErrors(), 0u);
  // At 19200 the echo 0x00 keeps the line low past the host's whole character: a framing error.
  board.HostSend(0x00, 9600);
  board.SetHostLine(19200);
  EXPECT_EQ(Receive(), 0x00);
  EXPECT_EQ(board.HostFramingErrors(), 1u);
}

TEST_F(BootTest, LocksOnlyToRatesItCanReach) {
  struct Case {
    double clock_hz;
    int rate;
    int brr;  // -1: no answer
  };
  const Case cases[] = {
      {16e6, 9600, 51}, {16e6, 4800, 103}, {16e6, 2400, 207},    {18.432e6, 9600, 59},
      {25e6, 9600, 80}, {20e6, 9600, 64},  {24.576e6, 9600, 79}, {16e6, 19200, -1},
      {16e6, 1200, -1}, {25e6, 2400, -1},  {2e6, 9600, -1},
  };
  for (const Case& c : cases) {
    BoardOptions o;
    o.clock_hz = c.clock_hz;
    Board& board = Make(o);
    const Answer a = Zeros(c.rate);
    if (c.brr < 0) {
      EXPECT_FALSE(a.has_value()) << c.clock_hz << " Hz, " << c.rate << " bit/s";
      EXPECT_EQ(board.boot().phase(), BootProgram::Phase::kMeasuring);
      continue;
    }
    EXPECT_EQ(a, 0x00) << c.clock_hz << " Hz, " << c.rate << " bit/s";
    EXPECT_EQ(board.sci().Peek(Sci::kBrr), c.brr) << c.clock_hz << " Hz, " << c.rate << " bit/s";
    EXPECT_EQ(Exchange(0x55, c.rate), 0xAA) << c.clock_hz << " Hz, " << c.rate << " bit/s";
  }
}

TEST_F(BootTest, InputOutsideTheSequenceGetsNoAnswer) {
  Make();
  EXPECT_FALSE(Exchange(0x55).has_value());  // before the run of zeros
  EXPECT_FALSE(Exchange(0x12).has_value());
  ASSERT_EQ(Zeros(), 0x00);                  // the zeros still lock
  EXPECT_FALSE(Exchange(0x12).has_value());  // not 0x55
  EXPECT_EQ(Exchange(0x55), 0xAA);
}

TEST_F(BootTest, SizeMustFitBelowTheWriterVariables) {
  struct Case {
    Address load;
    std::uint16_t size;
    bool fits;
  };
  const Case cases[] = {
      {0xFFF300, 0x0400, true},   // ends at 0xFFF6FF
      {0xFFF300, 0x0401, false},  // would reach 0xFFF700
      {0xFFF300, 0x0000, false}, {0xFFEF20, 0x07E0, true}, {0xFFF000, 0x0700, true}, {0xFFF000, 0xFFFF, false},
  };
  for (const Case& c : cases) {
    BoardOptions o;
    o.boot.load_address = c.load;
    Board& board = Make(o);
    ASSERT_EQ(Zeros(), 0x00);
    ASSERT_EQ(Exchange(0x55), 0xAA);
    EXPECT_EQ(Exchange(static_cast<std::uint8_t>(c.size >> 8)), c.size >> 8);
    const Answer low = Exchange(static_cast<std::uint8_t>(c.size));
    EXPECT_EQ(low.has_value(), c.fits) << std::hex << c.load << " " << c.size;
    EXPECT_EQ(board.boot().phase(), c.fits ? BootProgram::Phase::kProgram : BootProgram::Phase::kStopped);
  }
}

TEST_F(BootTest, ProgramIsStoredAtTheLoadAddress) {
  BoardOptions o;
  o.boot.load_address = 0xFFF000;
  Board& board = Make(o);
  EXPECT_EQ(Download(kProgram), Expected(kProgram));
  for (std::size_t i = 0; i < kProgram.size(); ++i) {
    EXPECT_EQ(board.Ram()[0xFFF000 - Board::kRamBase + i], kProgram[i]);
  }
}

TEST_F(BootTest, EraseFailureAnswersFfAndStops) {
  BoardOptions o;
  o.boot.erase_fails = true;
  Board& board = Make(o);
  board.flash().MutableContents()[7] = 0x00;
  EXPECT_EQ(Download(kProgram), Expected(kProgram, 0xFF));
  EXPECT_EQ(board.boot().phase(), BootProgram::Phase::kStopped);
  EXPECT_FALSE(Receive().has_value());
  EXPECT_EQ(board.FlashContents()[7], 0x00);
}

TEST_F(BootTest, LongEraseDelaysTheReport) {
  BoardOptions o;
  o.boot.erase_ms = 6000;
  Make(o);
  std::vector<int> answers = Download(kProgram);
  EXPECT_EQ(answers.back(), -1);  // not within 5010 ms
  EXPECT_EQ(Receive(), 0xAA);
}

// Faults at chosen steps of the exchange, as the host's phases see them.
TEST_F(BootTest, LineFaultsAtChosenSteps) {
  using K = LineFault::Kind;
  struct Case {
    const char* name;
    LineFault fault;
    std::vector<int> expected;  // the answers of Download(kProgram)
  };
  std::vector<int> ok = Expected(kProgram);
  auto changed = [&](std::size_t i, int v) {
    std::vector<int> e = ok;
    e[i] = v;
    return e;
  };
  const std::size_t erase_report = 4 + kProgram.size();
  const Case cases[] = {
      {"silent handshake", {Direction::kToHost, 0, K::kDrop, 0, 0, false}, changed(0, -1)},
      {"wrong confirmation", {Direction::kToHost, 1, K::kReplace, 0xFF, 0, false}, changed(1, 0xFF)},
      {"wrong echo of program byte 0", {Direction::kToHost, 4, K::kReplace, 0x5A, 0, false}, changed(4, 0x5A)},
      {"erase report late", {Direction::kToHost, erase_report, K::kDelay, 0, 6000, false}, changed(erase_report, -1)},
      {"noise on the host's 0x55",
       {Direction::kToChip, 11, K::kNoise, 0x01, 0, false},
       {0x00, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1}},
  };
  for (const Case& c : cases) {
    BoardOptions o;
    o.line_faults = {c.fault};
    Make(o);
    EXPECT_EQ(Download(kProgram), c.expected) << c.name;
  }
}

}  // namespace
}  // namespace zq::sim
