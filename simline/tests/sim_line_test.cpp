// The in-process port backend: the link's primitives talking to the board in virtual time.

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "link/port.h"
#include "sim/chip/board.h"
#include "simline/sim_line.h"

namespace zq::sim {
namespace {

TEST(SimulatedLineTest, ReceiveWaitsTheAnswerTimeOutInBoardTime) {
  Board board;
  board.PowerOnBootMode();
  auto line = MakeSimulatedLine(board);
  line->Setup();
  const States before = board.Now();
  // Nothing was sent, so the board stays silent and the wait runs its full length: 5010 ms, or
  // 80,160,000 states at 16 MHz.
  EXPECT_FALSE(line->Receive().has_value());
  EXPECT_EQ(board.Now() - before, board.MillisecondsToStates(zq::link::kAnswerTimeoutMs));
}

TEST(SimulatedLineTest, SendsAreSpacedAtTheLineRate) {
  Board board;
  board.PowerOnBootMode();
  auto line = MakeSimulatedLine(board);
  line->Setup();
  const std::vector<std::uint8_t> zeros(11, 0x00);
  const States before = board.Now();
  line->Send(zeros.data(), zeros.size());
  EXPECT_EQ(board.Now(), before);  // the driver takes the bytes at once
  // Eleven bytes of 10 bits make 110 bit times, 183,333.3 states or about 11.5 ms; the tolerance
  // of one state absorbs the fraction.
  EXPECT_NEAR(static_cast<double>(board.HostSendDone() - before), 11 * 10 * 16e6 / 9600, 1.0);
  // Only this call moves board time, carrying the queued zeros to the chip; 0x55 must wait until
  // their answer has come.
  EXPECT_EQ(line->Receive(), 0x00);
  const std::uint8_t confirm = 0x55;
  line->Send(&confirm, 1);
  EXPECT_EQ(line->Receive(), 0xAA);
}

TEST(SimulatedLineTest, OpenerConnectsAnyNameToTheBoard) {
  Board board;
  board.PowerOnBootMode();
  const zq::link::PortOpener opener = SimulatedPortOpener(board);
  for (const char* name : {"COM1", "COM4", "/dev/ttyUSB0"}) EXPECT_NE(opener(name), nullptr) << name;
  auto line = opener("COM3");
  line->Setup();
  const std::uint8_t zero = 0x00;
  // Board time stands still between these calls, so single-byte sends queue up just as one 11-byte
  // Send would.
  for (int i = 0; i < 11; ++i) line->Send(&zero, 1);
  EXPECT_EQ(line->Receive(), 0x00);
}

}  // namespace
}  // namespace zq::sim
