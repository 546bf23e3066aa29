// The self-checking programs: each exercises one group of instructions with known operands and
// reports 0 (pass) or the number of its first failed check through the result register.
#include <gtest/gtest.h>

#include "sim/cpu/tests/h8_fixture.h"

namespace zq::sim {
namespace {

class Program : public ::testing::TestWithParam<const char*> {};

TEST_P(Program, PassesItsChecks) {
  testing::H8Board board;
  std::string error;
  ASSERT_TRUE(board.LoadProgram(GetParam(), &error)) << error;
  board.RunToResult();
  ASSERT_TRUE(board.result.written()) << board.cpu.StopReason() << " at " << board.cpu.Disassemble(board.cpu.Pc());
  EXPECT_EQ(board.result.value(), 0) << "failed check " << int{board.result.value()};
  EXPECT_TRUE(board.bus.Faults().empty());
}

INSTANTIATE_TEST_SUITE_P(Groups, Program,
                         ::testing::Values("transfer", "arith", "logic", "bits", "branch", "exceptions"));

}  // namespace
}  // namespace zq::sim
