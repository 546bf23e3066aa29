// The opcode table against itself (no overlaps, every row reachable), against its own access counts
// (one execution of each row costs what the row says) and against the GNU assembler (every form the
// assembler makes decodes to the row of the same mnemonic and length).
#include "sim/cpu/opcode_table.h"

#include <gtest/gtest.h>

#include <map>
#include <regex>
#include <set>

#include "sim/cpu/tests/h8_fixture.h"

namespace zq::sim {
namespace {

using testing::H8Board;

TEST(OpcodeTable, RowsNeitherOverlapNorHide) {
  const std::vector<std::string> problems = CheckOpcodeTable();
  for (const std::string& p : problems) ADD_FAILURE() << p;
}

// Each row once, with all operand fields zero: registers point into RAM, so every access is on
// on-chip memory and the states must equal the row's counts at 2 states an access.
TEST(OpcodeTable, EachRowCostsItsAccessCounts) {
  H8Board board;
  for (const OpcodeRow& row : OpcodeTable()) {
    std::vector<std::uint8_t> bytes;
    for (int i = 0; i < 4; ++i) {
      const auto w = static_cast<std::uint16_t>(row.match >> (48 - 16 * i));
      bytes.push_back(static_cast<std::uint8_t>(w >> 8));
      bytes.push_back(static_cast<std::uint8_t>(w));
    }
    bytes.resize(12, 0);
    board.Poke(testing::kProgramBase, bytes);
    for (int r = 0; r < 8; ++r) board.cpu.SetEr(r, 0xFFF800);
    board.cpu.SetEr(4, 0);  // EEPMOV moves no bytes
    board.cpu.Jump(testing::kProgramBase);
    const States before = board.bus.Now();
    board.cpu.Step();
    EXPECT_NE(board.cpu.state(), Cpu::State::kStopped) << row.mnemonic << ": " << board.cpu.StopReason();
    EXPECT_EQ(board.bus.Now() - before, row.counts.OnChipStates()) << row.mnemonic << " " << std::hex << row.match;
    EXPECT_EQ(board.cpu.Disassemble(testing::kProgramBase).rfind(row.mnemonic, 0), 0u);
  }
}

// objdump's name where it differs from the table's.
std::string TableName(const std::string& objdump_name) {
  static const std::map<std::string, std::string> kAliases = {{"inc", "inc.b"}};
  const auto it = kAliases.find(objdump_name);
  return it == kAliases.end() ? objdump_name : it->second;
}

// The register names in an operand text, in order ("@(0x10:16,er3),r2l" -> "er3 r2l").
std::string Registers(const std::string& text) {
  static const std::regex kRegister(R"(\b(er[0-7]|[re][0-7][hl]?)\b)");
  std::string out;
  for (auto it = std::sregex_iterator(text.begin(), text.end(), kRegister); it != std::sregex_iterator(); ++it) {
    out += it->str() + " ";
  }
  return out;
}

TEST(OpcodeTable, DecodesEveryFormTheAssemblerMakes) {
  std::string error;
  const auto listing = testing::ReadListing(testing::ProgramFile("all_forms", ".lst"), &error);
  ASSERT_TRUE(error.empty()) << error;
  ASSERT_FALSE(listing.empty());
  std::set<const OpcodeRow*> seen;
  H8Board board;
  for (const auto& insn : listing) {
    std::uint16_t words[4] = {};
    for (std::size_t i = 0; i < 8 && i < insn.bytes.size(); i += 2) {
      words[i / 2] = static_cast<std::uint16_t>((insn.bytes[i] << 8) | insn.bytes[i + 1]);
    }
    const OpcodeRow* row = DecodeRow(words);
    ASSERT_NE(row, nullptr) << std::hex << insn.address << " " << insn.mnemonic << " " << insn.operands;
    EXPECT_EQ(row->mnemonic, TableName(insn.mnemonic)) << std::hex << insn.address << " " << insn.operands;
    EXPECT_EQ(row->length, static_cast<int>(insn.bytes.size())) << insn.mnemonic << " " << insn.operands;
    // The operand fields: the registers named, in order, must be objdump's.
    board.Poke(testing::kProgramBase, insn.bytes);
    const std::string mine = board.cpu.Disassemble(testing::kProgramBase);
    EXPECT_EQ(Registers(mine), Registers(insn.operands)) << mine << " vs " << insn.mnemonic << " " << insn.operands;
    seen.insert(row);
  }
  // The program holds every form, so every row has been checked against the assembler.
  for (const OpcodeRow& row : OpcodeTable()) {
    EXPECT_TRUE(seen.count(&row)) << "no assembled instance of " << row.mnemonic << " " << std::hex << row.match;
  }
}

TEST(OpcodeTable, DisassemblyNamesOperands) {
  H8Board board;
  struct Case {
    std::vector<std::uint8_t> bytes;
    const char* text;
  };
  const Case cases[] = {
      {{0x0C, 0x9A}, "mov.b r1l,r2l"},
      {{0x01, 0x00, 0x6D, 0xF3}, "mov.l er3,@-er7"},
      {{0x6A, 0xA1, 0x00, 0x12, 0x34, 0x56}, "mov.b r1h,@0x123456:24"},
      {{0x78, 0x10, 0x6B, 0x22, 0x00, 0x00, 0x00, 0x10}, "mov.w @(0x000010:24,er1),r2"},
      {{0x46, 0xFE}, "bne 0xfff000"},
      {{0x7F, 0xFF, 0x70, 0x30}, "bset #3,@0xff:8"},
      {{0x01, 0x40, 0x6D, 0x90}, "stc ccr,@-er1"},
      {{0x0B, 0x93}, "adds #4,er3"},
      {{0x6A, 0x40}, ".word 0x6a40"},
  };
  for (const Case& c : cases) {
    board.Poke(testing::kProgramBase, c.bytes);
    int length = 0;
    EXPECT_EQ(board.cpu.Disassemble(testing::kProgramBase, &length), c.text);
    EXPECT_EQ(length, static_cast<int>(c.bytes.size())) << c.text;
  }
}

}  // namespace
}  // namespace zq::sim
