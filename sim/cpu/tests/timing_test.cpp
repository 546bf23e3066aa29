// Instruction states against the manual's totals for on-chip memory, and the charge of the 8-bit
// register modules. The instructions come assembled from programs/timing.s; each runs on its own.
#include <gtest/gtest.h>

#include "sim/cpu/tests/h8_fixture.h"

namespace zq::sim {
namespace {

using testing::H8Board;

struct TimingCase {
  const char* text;  // as objdump lists it, to keep this table aligned with timing.s
  unsigned states;
  std::uint32_t er4 = 0;  // EEPMOV's count
};

const TimingCase kTiming[] = {
    {"mov.b #0x12,r0l", 2},
    {"mov.w r1,r2", 2},
    {"mov.w #0x1234,r0", 4},
    {"mov.l #0x12345678,er0", 6},
    {"mov.b @er1,r0l", 4},
    {"mov.b r0l,@0x0:8", 4},
    {"mov.b @(0x10:16,er1),r0l", 6},
    {"mov.b r0l,@0xfff800:32", 8},
    {"mov.b @(0x10:32,er1),r0l", 10},
    {"mov.b @er1+,r0l", 6},
    {"mov.w @er1,r0", 4},
    {"mov.w r0,@(0x10:16,er1)", 6},
    {"mov.w @0xfff800:32,r0", 8},
    {"mov.w r0,@(0x10:32,er1)", 10},
    {"mov.w r0,@-er7", 6},
    {"mov.l @er1,er0", 8},
    {"mov.l er0,@(0x10:16,er1)", 10},
    {"mov.l @0xfff800:32,er0", 12},
    {"mov.l @(0x10:32,er1),er0", 14},
    {"mov.l er0,@-er7", 10},
    {"mov.l @er7+,er0", 10},
    {"eepmov.b ", 8 + 4 * 3, 3},
    {"eepmov.w ", 8 + 4 * 2, 0x00010002},  // EEPMOV.W counts R4 only, not E4
    {"add.b #0x1,r0l", 2},
    {"add.w #0x1234,r0", 4},
    {"add.l #0x12345678,er0", 6},
    {"cmp.l #0x1,er0", 6},
    {"and.l er1,er0", 4},
    {"and.l #0xff,er0", 6},
    {"shal.l er0", 2},
    {"mulxu.b r1l,r0", 14},
    {"divxu.w r1,er0", 22},
    {"mulxs.b r1l,r0", 16},
    {"divxs.w r1,er0", 24},
    {"bset #0x1,r0l", 2},
    {"bset #0x1,@er1", 8},
    {"btst #0x1,@0x0:8", 6},
    {"bld #0x1,@er1", 6},
    {"bne .+2 (0xfff0a4)", 4},
    {"bra .+508 (0xfff2a2)", 6},
    {"bsr .+2 (0xfff0aa)", 8},
    {"bsr .+508 (0xfff2a8)", 10},
    {"jmp @er1", 4},
    {"jmp @0xfff000:24", 6},
    {"jmp @@16 (0x10)", 10},
    {"jsr @er1", 8},
    {"jsr @0xfff000:24", 10},
    {"jsr @@16 (0x10)", 12},
    {"rts ", 10},
    {"rte ", 10},
    {"trapa #0x1", 16},
    {"nop ", 2},
    {"sleep ", 2},
    {"ldc #0x0,ccr", 2},
    {"stc ccr,r0l", 2},
    {"ldc @er1,ccr", 6},
    {"stc ccr,@(0x10:16,er1)", 8},
    {"ldc @0xfff800:32,ccr", 10},
    {"stc ccr,@(0x10:32,er1)", 12},
    {"ldc @er1+,ccr", 8},
    {"stc ccr,@-er1", 8},
    {"daa r0l", 2},
    {"exts.l er0", 2},
    {"divxu.b r1l,r0", 14},
    {"mulxs.w r1,er0", 24},
};

TEST(Timing, InstructionsCostTheManualsStates) {
  std::string error;
  const auto listing = testing::ReadListing(testing::ProgramFile("timing", ".lst"), &error);
  ASSERT_TRUE(error.empty()) << error;
  ASSERT_EQ(listing.size(), std::size(kTiming));
  H8Board board;
  ASSERT_TRUE(board.LoadSrec(testing::ProgramFile("timing", ".mot"), &error)) << error;
  for (std::size_t i = 0; i < listing.size(); ++i) {
    const TimingCase& c = kTiming[i];
    ASSERT_EQ(listing[i].mnemonic + " " + listing[i].operands, c.text) << "timing.s and this table differ";
    for (int r = 0; r < 7; ++r) board.cpu.SetEr(r, 0xFFF800);
    board.cpu.SetEr(4, c.er4);
    board.cpu.SetEr(7, 0xFFFE00);
    board.cpu.Jump(listing[i].address);
    const States before = board.bus.Now();
    board.cpu.Step();
    EXPECT_EQ(board.bus.Now() - before, c.states) << c.text;
  }
}

// The loop that measures the simulator: five NOP, DEC.W #1 and BNE from on-chip RAM.
TEST(Timing, BusyWaitLoopTakesSixteenStatesAPass) {
  H8Board board;
  std::string error;
  ASSERT_TRUE(board.LoadProgram("busy_loop", &error)) << error;
  // The program loads R1 with the pass count, runs the loop and reports.
  board.cpu.Step();  // mov.w #passes,r1
  const std::uint32_t passes = board.cpu.Er(1) & 0xFFFF;
  ASSERT_GT(passes, 1u);
  const States start = board.bus.Now();
  board.RunToResult();
  ASSERT_TRUE(board.result.written());
  // The reporting instructions after the loop: mov.b #0,r6l (2) and mov.b r6l,@0xf0:8 (2 + 3).
  EXPECT_EQ(board.bus.Now() - start, 16 * passes + 2 + 5);
}

// The 8-bit register modules: 3 states a byte, 6 a word; a longword is two word accesses.
TEST(Timing, ModuleAreaChargesByAccessSize) {
  struct Case {
    std::vector<std::uint8_t> bytes;
    const char* text;
    unsigned states;
  };
  const Case cases[] = {
      {{0x38, 0x20}, "mov.b r0l,@0x20:8", 2 + 3},
      {{0x28, 0x21}, "mov.b @0x21:8,r0l", 2 + 3},
      {{0x69, 0x90}, "mov.w r0,@er1", 2 + 6},
      {{0x01, 0x00, 0x69, 0x10}, "mov.l @er1,er0", 4 + 12},
      {{0x7D, 0x10, 0x70, 0x10}, "bset #1,@er1", 4 + 3 + 3},
      {{0x7E, 0x20, 0x73, 0x10}, "btst #1,@0x20:8", 4 + 3},
  };
  for (const Case& c : cases) {
    H8Board board;
    board.Poke(testing::kProgramBase, c.bytes);
    board.cpu.SetEr(1, 0xFFFF20);
    board.cpu.Jump(testing::kProgramBase);
    EXPECT_EQ(board.cpu.Disassemble(testing::kProgramBase), c.text);
    const States before = board.bus.Now();
    board.cpu.Step();
    EXPECT_EQ(board.bus.Now() - before, c.states) << c.text;
  }
}

TEST(Timing, ResetTakesTheVectorAndEightStatesToTheFirstFetch) {
  H8Board board;
  board.Poke(0, {0x00, 0xFF, 0xF0, 0x00});
  board.Poke(testing::kProgramBase, {0x00, 0x00});
  board.cpu.SetCcr(0);
  board.cpu.Reset();
  EXPECT_EQ(board.cpu.Pc(), testing::kProgramBase);
  EXPECT_EQ(board.cpu.Ccr() & Cpu::kFlagI, Cpu::kFlagI);
  board.cpu.Step();
  EXPECT_EQ(board.bus.Now(), 8u);  // 2 vector words, 2 internal states, the first fetch
}

}  // namespace
}  // namespace zq::sim
