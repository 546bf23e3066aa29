// The boot program stand-in seen from the host's end of the line: the bit-rate handshake, the
// download with echoes, the erase and its report, and the faults that can be injected.

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <vector>

#include "sim/chip/board.h"
#include "sim/chip/boot_program.h"
#include "sim/chip/sci.h"

namespace zq::sim {
namespace {

class BootTest : public ::testing::Test {
 protected:
  void Make(BoardOptions options = {}) {
    board_ = std::make_unique<Board>(options);
    board_->PowerOnBootMode();
  }
  std::optional<std::uint8_t> Exchange(std::uint8_t byte, int rate = 9600) {
    board_->HostSend(byte, rate);
    return board_->HostReceive(board_->MillisecondsToStates(5010));
  }
  // Eleven 0x00, then the first answer.
  std::optional<std::uint8_t> Zeros(int rate = 9600) {
    for (int i = 0; i < 11; ++i) board_->HostSend(0x00, rate);
    return board_->HostReceive(board_->MillisecondsToStates(5010));
  }
  Board& board() { return *board_; }
  std::unique_ptr<Board> board_;
};

TEST_F(BootTest, HandshakeAndDownload) {
  Make();
  ASSERT_EQ(Zeros(), 0x00);
  EXPECT_EQ(board().boot().locked_rate(), 9600);
  EXPECT_EQ(board().sci().Peek(Sci::kBrr), 51);
  EXPECT_EQ(Exchange(0x55), 0xAA);
  EXPECT_EQ(Exchange(0x00), 0x00);
  EXPECT_EQ(Exchange(0x04), 0x04);
  const std::uint8_t program[4] = {0x12, 0x34, 0x56, 0x78};
  for (std::uint8_t b : program) EXPECT_EQ(Exchange(b), b);
  EXPECT_EQ(board().HostReceive(board().MillisecondsToStates(5010)), 0xAA);
  for (int i = 0; i < 4; ++i) EXPECT_EQ(board().Ram()[0xFFF300 - Board::kRamBase + i], program[i]);
}

}  // namespace
}  // namespace zq::sim
