#pragma once
// The one opcode table of the H8/300H core. Each row holds the mnemonic, the bit pattern over the
// first instruction words (match/mask), the length, the operands (for disassembly), the handler
// and the accesses one execution makes on on-chip memory. The decoder is built from it: the first
// instruction word selects a handler directly, or a small group of rows that also look at the
// following words (prefixed and two-word opcodes).

#include <cstdint>
#include <string>
#include <vector>

#include "sim/cpu/cpu.h"

namespace zq::sim {

enum class OperandKind : std::uint8_t {
  kNone,
  kR8,       // byte register r0h..r7l, nibble at pos
  kR16,      // word register r0..e7, nibble at pos
  kR32,      // longword register er0..er7, low 3 bits of the nibble at pos
  kImm8,     // #xx:8 starting at nibble pos
  kImm16,    // #xx:16
  kImm32,    // #xx:32
  kBit,      // bit number #0..7, low 3 bits of the nibble at pos (also TRAPA's vector number)
  kConst,    // a constant #pos (ADDS #1/#2/#4, INC #1/#2)
  kInd,      // @ERn, register in the low 3 bits of the nibble at pos
  kPostInc,  // @ERn+
  kPreDec,   // @-ERn
  kDisp16,   // @(d:16,ERn): register nibble at pos, displacement at nibble pos2
  kDisp24,   // @(d:24,ERn): register nibble at pos, 24-bit displacement at nibble pos2
  kAbs8,     // @aa:8 (0xFFFF00 + aa)
  kAbs16,    // @aa:16 (sign-extended)
  kAbs24,    // @aa:24, 24 bits starting at nibble pos
  kPc8,      // branch displacement d:8
  kPc16,     // branch displacement d:16
  kMemInd8,  // @@aa:8
  kCcr,
};

struct Operand {
  OperandKind kind = OperandKind::kNone;
  std::uint8_t pos = 0;
  std::uint8_t pos2 = 0;
};

// Accesses of one execution on on-chip memory: I instruction fetch words (including the prefetch of
// the next instruction or the branch target), J branch-address words, K stack words, L byte data, M
// word data, N internal states. EEPMOV adds 2 byte accesses per byte moved to L.
struct AccessCounts {
  std::uint8_t i = 0, j = 0, k = 0, l = 0, m = 0, n = 0;
  unsigned OnChipStates() const { return 2u * (i + j + k + l + m) + n; }
};

struct OpcodeRow {
  const char* mnemonic;
  std::uint64_t match;  // over the first four instruction words, the first word in the top bits
  std::uint64_t mask;
  int length;  // bytes
  Operand src;
  Operand dst;
  OpHandler handler;
  AccessCounts counts;

  // The number of leading words the row's pattern looks at (1 to 3).
  int KeyWords() const;
};

const std::vector<OpcodeRow>& OpcodeTable();

// Handlers by first instruction word (what the CPU calls after fetching it).
const OpHandler* DispatchTable();

// Problems of the table: rows whose patterns overlap, rows the decoder never reaches.
std::vector<std::string> CheckOpcodeTable();

// The row that the instruction starting with `words` (four words; unused ones may hold anything)
// decodes to, or null for an opcode outside the table.
const OpcodeRow* DecodeRow(const std::uint16_t words[4]);

}  // namespace zq::sim
