// Results and condition codes of single instructions: each case runs one instruction on R0/R1 with
// a given CCR and checks the destination and every flag.
#include <gtest/gtest.h>

#include "sim/cpu/tests/h8_fixture.h"

namespace zq::sim {
namespace {

using testing::H8Board;

constexpr std::uint8_t H = Cpu::kFlagH, N = Cpu::kFlagN, Z = Cpu::kFlagZ, V = Cpu::kFlagV, C = Cpu::kFlagC;

struct FlagCase {
  const char* text;  // what the bytes decode to
  std::vector<std::uint8_t> bytes;
  std::uint32_t er0, er1;
  std::uint8_t ccr_in;
  std::uint32_t er0_out;
  std::uint8_t ccr_out;
};

const FlagCase kCases[] = {
    // ADD: half carry, overflow into the sign, carry out.
    {"add.b r1l,r0l", {0x08, 0x98}, 0x7F, 0x01, 0, 0x80, H | N | V},
    {"add.b r1l,r0l", {0x08, 0x98}, 0xFF, 0x01, 0, 0x00, H | Z | C},
    {"add.l er1,er0", {0x0A, 0x90}, 0x0FFFFFFF, 1, 0, 0x10000000, H},
    // H is the carry out of bit 3 (bit 11 of a word, bit 27 of a longword) alone: a carry out of
    // the bit below it does not set it.
    {"add.b r1l,r0l", {0x08, 0x98}, 0x08, 0x08, 0, 0x10, H},
    {"add.b r1l,r0l", {0x08, 0x98}, 0x04, 0x04, 0, 0x08, 0},
    {"add.w r1,r0", {0x09, 0x10}, 0x0800, 0x0800, 0, 0x1000, H},
    {"add.w r1,r0", {0x09, 0x10}, 0x0400, 0x0400, 0, 0x0800, 0},
    {"add.l er1,er0", {0x0A, 0x90}, 0x08000000, 0x08000000, 0, 0x10000000, H},
    {"add.l er1,er0", {0x0A, 0x90}, 0x04000000, 0x04000000, 0, 0x08000000, 0},
    {"addx r1l,r0l", {0x0E, 0x98}, 0x08, 0x07, C, 0x10, H},
    {"addx r1l,r0l", {0x0E, 0x98}, 0x04, 0x03, C, 0x08, 0},
    {"sub.b r1l,r0l", {0x18, 0x98}, 0x10, 0x08, 0, 0x08, H},
    {"sub.b r1l,r0l", {0x18, 0x98}, 0x08, 0x04, 0, 0x04, 0},
    // ADDX/SUBX add the carry and only ever clear Z, so a multi-byte zero test works.
    {"addx r1l,r0l", {0x0E, 0x98}, 0xFF, 0x00, Z | C, 0x00, H | Z | C},
    {"addx r1l,r0l", {0x0E, 0x98}, 0xFF, 0x00, C, 0x00, H | C},
    {"addx r1l,r0l", {0x0E, 0x98}, 0x01, 0x01, Z, 0x02, 0},
    {"subx r1l,r0l", {0x1E, 0x98}, 0x00, 0x00, Z | C, 0xFF, H | N | C},
    {"subx r1l,r0l", {0x1E, 0x98}, 0x01, 0x00, Z | C, 0x00, Z},
    {"subx r1l,r0l", {0x1E, 0x98}, 0x01, 0x00, C, 0x00, 0},  // a zero result does not set Z
    // SUB/CMP/NEG: borrow, half borrow, overflow.
    {"sub.w r1,r0", {0x19, 0x10}, 0x8000, 0x0001, 0, 0x7FFF, H | V},
    {"sub.l er1,er0", {0x1A, 0x90}, 0, 1, 0, 0xFFFFFFFF, H | N | C},
    {"cmp.b #0x10,r0l", {0xA8, 0x10}, 0x0F, 0, 0, 0x0F, N | C},
    {"neg.b r0l", {0x17, 0x88}, 0x80, 0, 0, 0x80, N | V | C},
    // INC/DEC keep H and C.
    {"inc.b r0l", {0x0A, 0x08}, 0x7F, 0, H | C, 0x80, H | N | V | C},
    {"dec.w #1,r0", {0x1B, 0x50}, 0x0000, 0, Z, 0xFFFF, N},
    // MOV sets N and Z, clears V and keeps C.
    {"mov.w r1,r0", {0x0D, 0x10}, 0x1234, 0x0000, V | C, 0x0000, Z | C},
    // DAA/DAS from the digits, H and C; H and V are left as they were.
    {"daa r0l", {0x0F, 0x08}, 0x3C, 0, 0, 0x42, 0},
    {"daa r0l", {0x0F, 0x08}, 0x9A, 0, 0, 0x00, Z | C},
    {"daa r0l", {0x0F, 0x08}, 0x21, 0, H, 0x27, H},
    // DAA's digit limits: a low digit up to 9 and a value up to 0x99 stay as they are.
    {"daa r0l", {0x0F, 0x08}, 0x09, 0, 0, 0x09, 0},
    {"daa r0l", {0x0F, 0x08}, 0x0A, 0, 0, 0x10, 0},
    {"daa r0l", {0x0F, 0x08}, 0x99, 0, 0, 0x99, N},
    {"daa r0l", {0x0F, 0x08}, 0x8F, 0, 0, 0x95, N},
    {"daa r0l", {0x0F, 0x08}, 0xA0, 0, 0, 0x00, Z | C},
    {"daa r0l", {0x0F, 0x08}, 0x29, 0, C, 0x89, N | C},
    {"das r0l", {0x1F, 0x08}, 0x2D, 0, H, 0x27, H},
    {"das r0l", {0x1F, 0x08}, 0xEF, 0, H | C, 0x89, H | N | C},
    // DAS at the corners of its table: nothing, 0x06, 0x60 and 0x66 taken off by H and C.
    {"das r0l", {0x1F, 0x08}, 0x99, 0, 0, 0x99, N},
    {"das r0l", {0x1F, 0x08}, 0x86, 0, H, 0x80, H | N},
    {"das r0l", {0x1F, 0x08}, 0x70, 0, C, 0x10, C},
    {"das r0l", {0x1F, 0x08}, 0x66, 0, H | C, 0x00, H | Z | C},
    // Shifts and rotates by one bit.
    {"shal.b r0l", {0x10, 0x88}, 0x40, 0, 0, 0x80, N | V},
    {"shal.b r0l", {0x10, 0x88}, 0xC0, 0, 0, 0x80, N | C},
    {"shar.b r0l", {0x11, 0x88}, 0x81, 0, 0, 0xC0, N | C},
    {"rotxl.b r0l", {0x12, 0x08}, 0x80, 0, C, 0x01, C},
    {"rotr.w r0", {0x13, 0x90}, 0x0001, 0, 0, 0x8000, N | C},
    {"shlr.l er0", {0x11, 0x30}, 0x00000001, 0, 0, 0, Z | C},
    // Multiply: MULXS sets N and Z, MULXU no flags.
    {"mulxs.b r1l,r0", {0x01, 0xC0, 0x50, 0x90}, 0x12FE, 0x03, 0, 0xFFFA, N},
    {"mulxu.w r1,er0", {0x52, 0x10}, 0x1234FFFF, 0xFFFF, N | Z | V | C, 0xFFFE0001, N | Z | V | C},
    // Divide: remainder high, quotient low; N is the divisor's sign (DIVXU), or for DIVXS whether the
    // signs of dividend and divisor differ, also for a quotient of 0; a zero divisor sets Z and leaves
    // the destination alone.
    {"divxu.b r1l,r0", {0x51, 0x90}, 0x0107, 0x10, N | Z, 0x0710, 0},
    {"divxu.b r1l,r0", {0x51, 0x90}, 0x0100, 0x80, 0, 0x0002, N},
    {"divxu.b r1l,r0", {0x51, 0x90}, 0x1234, 0x00, 0, 0x1234, Z},
    {"divxu.w r1,er0", {0x53, 0x10}, 0x00123456, 0x1000, 0, 0x04560123, 0},
    {"divxs.b r1l,r0", {0x01, 0xD0, 0x51, 0x90}, 0xFFF9, 0x02, 0, 0xFFFD, N},
    {"divxs.b r1l,r0", {0x01, 0xD0, 0x51, 0x90}, 0xFFFF, 0x02, 0, 0xFF00, N},  // -1 / 2: quotient 0
    {"divxs.w r1,er0", {0x01, 0xD0, 0x53, 0x10}, 100000, 0xFFF6, 0, 0x0000D8F0, N},
    {"divxs.w r1,er0", {0x01, 0xD0, 0x53, 0x10}, 0x80000000, 0xFFFF, 0, 0x00000000, 0},
    // Extensions.
    {"exts.w r0", {0x17, 0xD0}, 0x1280, 0, V, 0xFF80, N},
    {"extu.l er0", {0x17, 0x70}, 0x1234ABCD, 0, 0, 0x0000ABCD, 0},
    // Bit tests and bit/carry operations.
    {"btst #3,r0l", {0x73, 0x38}, 0x08, 0, Z, 0x08, 0},
    {"btst #3,r0l", {0x73, 0x38}, 0xF7, 0, 0, 0xF7, Z},
    {"bld #3,r0l", {0x77, 0x38}, 0x08, 0, 0, 0x08, C},
    {"bist #3,r0l", {0x67, 0xB8}, 0xFF, 0, C, 0xF7, C},
    {"bixor #0,r0l", {0x75, 0x88}, 0x00, 0, C, 0x00, 0},
    {"bnot r1l,r0l", {0x61, 0x98}, 0x00, 0x0F, 0, 0x80, 0},
};

TEST(Flags, SingleInstructionResults) {
  for (const FlagCase& c : kCases) {
    H8Board board;
    board.Poke(testing::kProgramBase, c.bytes);
    ASSERT_EQ(board.cpu.Disassemble(testing::kProgramBase), c.text);
    board.cpu.SetEr(0, c.er0);
    board.cpu.SetEr(1, c.er1);
    board.cpu.SetCcr(c.ccr_in);
    board.cpu.Jump(testing::kProgramBase);
    board.cpu.Step();
    ASSERT_EQ(board.cpu.state(), Cpu::State::kRunning) << c.text;
    EXPECT_EQ(board.cpu.Er(0), c.er0_out) << c.text << " from " << std::hex << c.er0;
    EXPECT_EQ(board.cpu.Ccr(), c.ccr_out) << c.text << " from " << std::hex << c.er0;
  }
}

// A register stored through its own pre-decremented address: what reaches memory is the register
// after the decrement, as the programming manual says of PUSH.L ER7 (ER7 - 4 is saved) and defines
// PUSH as MOV Rn,@-SP. One row per size, and the high byte and word halves that the decrement
// changes as well.
struct OwnAddressStore {
  const char* text;
  std::vector<std::uint8_t> bytes;
  unsigned reg;                        // ERn, set to kAddress
  std::vector<std::uint8_t> expected;  // at kAddress - size
};

TEST(Stores, ARegisterStoredThroughItsOwnPreDecrementIsStoredAsDecremented) {
  constexpr Address kAddress = 0xFFF800;
  const OwnAddressStore cases[] = {
      {"mov.l er0,@-er0", {0x01, 0x00, 0x6D, 0x80}, 0, {0x00, 0xFF, 0xF7, 0xFC}},
      {"mov.w r2,@-er2", {0x6D, 0xA2}, 2, {0xF7, 0xFE}},
      {"mov.b r4l,@-er4", {0x6C, 0xCC}, 4, {0xFF}},
      {"mov.b r4h,@-er4", {0x6C, 0xC4}, 4, {0xF7}},
      {"mov.l er7,@-er7", {0x01, 0x00, 0x6D, 0xF7}, 7, {0x00, 0xFF, 0xF7, 0xFC}},  // push.l er7
      {"mov.w r7,@-er7", {0x6D, 0xF7}, 7, {0xF7, 0xFE}},                           // push.w r7
  };
  for (const OwnAddressStore& c : cases) {
    H8Board board;
    board.Poke(testing::kProgramBase, c.bytes);
    ASSERT_EQ(board.cpu.Disassemble(testing::kProgramBase), c.text);
    board.cpu.SetEr(c.reg, kAddress);
    board.cpu.Jump(testing::kProgramBase);
    board.cpu.Step();
    ASSERT_EQ(board.cpu.state(), Cpu::State::kRunning) << c.text;
    const Address stored = kAddress - static_cast<Address>(c.expected.size());
    EXPECT_EQ(board.cpu.Er(c.reg), stored) << c.text;
    const auto at = board.ram.begin() + (stored - testing::kRamBase);
    EXPECT_EQ(std::vector<std::uint8_t>(at, at + static_cast<long>(c.expected.size())), c.expected) << c.text;
  }
}

}  // namespace
}  // namespace zq::sim
