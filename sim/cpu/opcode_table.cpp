/*
 * Lists the instruction patterns of a simulated CPU and turns them into a decoder that goes from
 * fetched opcode words to a handler. Each row pairs a match and a mask, aligned to the top of a
 * 64-bit key, with its length, operands, handler and access counts. BuildDecoder expands the rows
 * into tables with one slot for each of the 65536 first words; a slot either leads straight to a
 * handler or to a dispatcher that fetches more words and picks a row from a group. The public
 * functions go through TheDecoder, which builds all this on first use and publishes the pointer
 * the group dispatcher relies on, so the dispatch table has to be obtained through DispatchTable
 * before a handler runs. CheckOpcodeTable tests the rules that the fast lookup takes for granted.
 */
#include "sim/cpu/opcode_table.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <map>

#include "sim/cpu/exec.h"

namespace zq::sim {
namespace {

using u8 = std::uint8_t;
using u16 = std::uint16_t;
using u32 = std::uint32_t;

// Packs up to three opcode words from the top bit down and leaves the lowest 16 bits zero, so
// W(0x0140, 0x6900) is 0x0140690000000000. Omitted words are zero, which in a mask means that they
// are not compared.
constexpr std::uint64_t W(std::uint64_t w0, std::uint64_t w1 = 0, std::uint64_t w2 = 0) {
  return (w0 << 48) | (w1 << 32) | (w2 << 16);
}

constexpr Operand None() { return {}; }
// Positions count hex digits from the start of the instruction, so in 0x0C12 position 2 is the
// digit 1 and position 3 the digit 2. Both positions are narrowed to eight bits.
constexpr Operand Op(OperandKind k, int pos, int pos2 = 0) {
  return Operand{k, static_cast<u8>(pos), static_cast<u8>(pos2)};
}
constexpr Operand R8(int p) { return Op(OperandKind::kR8, p); }
constexpr Operand R16(int p) { return Op(OperandKind::kR16, p); }
constexpr Operand R32(int p) { return Op(OperandKind::kR32, p); }
constexpr Operand I8(int p) { return Op(OperandKind::kImm8, p); }
constexpr Operand I16(int p) { return Op(OperandKind::kImm16, p); }
constexpr Operand I32(int p) { return Op(OperandKind::kImm32, p); }
// The top bit of this digit belongs to the pattern and not to the bit number: bit 7 of the word
// tells bor from bior, for example.
constexpr Operand Bit(int p) { return Op(OperandKind::kBit, p); }
// Here the position field carries the value itself, as for the 1, 2 or 4 of adds, because that
// number is implied by the opcode and stands in no digit of its own.
constexpr Operand K(int v) { return Op(OperandKind::kConst, v); }
constexpr Operand Ind(int p) { return Op(OperandKind::kInd, p); }
constexpr Operand Inc(int p) { return Op(OperandKind::kPostInc, p); }
constexpr Operand Dec(int p) { return Op(OperandKind::kPreDec, p); }
// The first position is the digit of the address register, the second the first digit of the
// displacement.
constexpr Operand D16(int p, int d) { return Op(OperandKind::kDisp16, p, d); }
constexpr Operand D24(int p, int d) { return Op(OperandKind::kDisp24, p, d); }
constexpr Operand A8(int p) { return Op(OperandKind::kAbs8, p); }
constexpr Operand A16(int p) { return Op(OperandKind::kAbs16, p); }
constexpr Operand A24(int p) { return Op(OperandKind::kAbs24, p); }
constexpr Operand P8(int p) { return Op(OperandKind::kPc8, p); }
constexpr Operand P16(int p) { return Op(OperandKind::kPc16, p); }
constexpr Operand MI8(int p) { return Op(OperandKind::kMemInd8, p); }
constexpr Operand Ccr() { return Op(OperandKind::kCcr, 0); }

// Access counts: I fetch words, J branch-address words, K stack words, L bytes, M words, N internal.
constexpr AccessCounts N(int i, int j = 0, int k = 0, int l = 0, int m = 0, int n = 0) {
  // The counts are stored in eight bits each, and omitted kinds count as zero: N(2, 0, 2) is two
  // fetches and two stack words.
  return AccessCounts{static_cast<u8>(i), static_cast<u8>(j), static_cast<u8>(k),
                      static_cast<u8>(l), static_cast<u8>(m), static_cast<u8>(n)};
}

// The order is the encoding: the index is the condition digit of the opcode, so beq at index 7
// becomes 0x47xx in the short form and 0x5870 in the long form. Moving a name would attach it to
// another condition's handler.
const char* const kConditions[16] = {"bra", "brn", "bhi", "bls", "bcc", "bcs", "bne", "beq",
                                     "bvc", "bvs", "bpl", "bmi", "bge", "blt", "bgt", "ble"};

// Adds the short and long row of one condition, then recurses to the next. The condition has to be
// a template argument because the handlers are instantiated for it.
template <unsigned Cond>
void AddBranches(std::vector<OpcodeRow>& t) {
  t.push_back({kConditions[Cond], W(0x4000 | (Cond << 8)), W(0xFF00), 2, P8(2), None(), &Exec::Bcc8<Cond>, N(2)});
  // The condition sits one digit lower than in the short form. The 16-bit displacement is left out
  // of the mask, so the first word alone selects this row.
  t.push_back({kConditions[Cond], W(0x5800 | (Cond << 4)), W(0xFFFF), 4, P16(4), None(), &Exec::Bcc16<Cond>,
               N(2, 0, 0, 0, 0, 2)});
  // The test has to be constexpr: an ordinary if would still instantiate Cond + 1 after the last
  // condition, and the recursion would not end at compile time.
  if constexpr (Cond < 15) AddBranches<Cond + 1>(t);
}

// The memory-to-register and register-to-memory forms of MOV for one size. `prefix` is 0x0100 for
// MOV.L (its opcode sits in the second word), `d` the operand nibble offset that the prefix adds.
template <typename T>
void AddMovMemory(std::vector<OpcodeRow>& t, const char* mn, u16 base, bool prefixed, u8 l, u8 m) {
  // The prefix word takes four hex digits, so every operand of the longword form moves four places
  // to the right.
  const int d = prefixed ? 4 : 0;  // nibble offset of the opcode word
  const int w = prefixed ? 1 : 0;  // extra fetch words
  auto pattern = [&](u16 opcode) { return prefixed ? W(0x0100, opcode) : W(opcode); };
  // A longword register needs three bits only, so the prefixed form also requires bit 3 of the
  // register digit to be zero: 0xFF80 becomes 0xFF88 and 0xFFF0 becomes 0xFFF8.
  auto mask = [&](u16 m16) { return prefixed ? W(0xFFFF, m16 | 0x0008) : W(m16); };
  const u16 bw = base;  // 0x68 (byte) or 0x69 (word/longword); the other opcodes follow it
  const auto R = [&](int p) { return prefixed ? R32(p) : (sizeof(T) == 1 ? R8(p) : R16(p)); };
  // The four opcode bytes are fixed distances from the base. For base 0x69 they are 0x69 for
  // register indirect, 0x6B for absolute, 0x6D for increment or decrement and 0x6F for
  // displacement.
  const u16 ind = static_cast<u16>(bw << 8);
  const u16 disp = static_cast<u16>((bw + 6) << 8);
  const u16 inc = static_cast<u16>((bw + 4) << 8);
  const u16 abs = static_cast<u16>((bw + 2) << 8);
  // Length in bytes without any displacement or address: 2 for the plain forms and 4 with the
  // prefix.
  const int len = 2 + 2 * w;
  // In the register forms bit 7 is zero for a load and one for a store, and the mask 0xFF80 keeps
  // it in the comparison. The three bits below it name the address register and stay free.
  t.push_back(
      {mn, pattern(ind), mask(0xFF80), len, Ind(d + 2), R(d + 3), &Exec::MovLoad<T, Mode::kInd>, N(1 + w, 0, 0, l, m)});
  t.push_back({mn, pattern(ind | 0x80), mask(0xFF80), len, R(d + 3), Ind(d + 2), &Exec::MovStore<T, Mode::kInd>,
               N(1 + w, 0, 0, l, m)});
  t.push_back({mn, pattern(disp), mask(0xFF80), len + 2, D16(d + 2, d + 4), R(d + 3), &Exec::MovLoad<T, Mode::kDisp16>,
               N(2 + w, 0, 0, l, m)});
  t.push_back({mn, pattern(disp | 0x80), mask(0xFF80), len + 2, R(d + 3), D16(d + 2, d + 4),
               &Exec::MovStore<T, Mode::kDisp16>, N(2 + w, 0, 0, l, m)});
  // Load and store are not mirror images here: with the same opcode byte the load increments
  // afterwards and the store decrements beforehand. Both add two internal states.
  t.push_back({mn, pattern(inc), mask(0xFF80), len, Inc(d + 2), R(d + 3), &Exec::MovLoad<T, Mode::kPostInc>,
               N(1 + w, 0, 0, l, m, 2)});
  t.push_back({mn, pattern(inc | 0x80), mask(0xFF80), len, R(d + 3), Dec(d + 2), &Exec::MovStore<T, Mode::kPreDec>,
               N(1 + w, 0, 0, l, m, 2)});
  // Absolute addressing has no address register, so its digit selects the form instead: 0 and 8
  // are the 16-bit load and store, 2 and A the 24-bit ones. This is why the mask covers that digit
  // in full.
  t.push_back({mn, pattern(abs), mask(0xFFF0), len + 2, A16(d + 4), R(d + 3), &Exec::MovLoad<T, Mode::kAbs16>,
               N(2 + w, 0, 0, l, m)});
  t.push_back({mn, pattern(abs | 0x80), mask(0xFFF0), len + 2, R(d + 3), A16(d + 4), &Exec::MovStore<T, Mode::kAbs16>,
               N(2 + w, 0, 0, l, m)});
  // The 24-bit address fills the last three bytes of a four-byte field, so it starts at digit d +
  // 6 and not at d + 4, while the length still grows by four.
  t.push_back({mn, pattern(abs | 0x20), mask(0xFFF0), len + 4, A24(d + 6), R(d + 3), &Exec::MovLoad<T, Mode::kAbs24>,
               N(3 + w, 0, 0, l, m)});
  t.push_back({mn, pattern(abs | 0xA0), mask(0xFFF0), len + 4, R(d + 3), A24(d + 6), &Exec::MovStore<T, Mode::kAbs24>,
               N(3 + w, 0, 0, l, m)});
}

// Adds one row with a word or longword immediate. Byte immediates have their own layout, with the
// register in digit 1 and the value in the same word, and are listed in BuildTable with AluImm8.
template <typename T, AluOp O>
void AddAluImm(std::vector<OpcodeRow>& t, const char* mn, u16 opcode) {
  if constexpr (sizeof(T) == 2) {
    t.push_back({mn, W(opcode), W(0xFFF0), 4, I16(4), R16(3), &Exec::AluImm<T, O>, N(2)});
  } else {
    // The longword mask also fixes bit 3, since the register field has three bits. Two immediate
    // words bring the length to 6 bytes and the fetches to 3.
    t.push_back({mn, W(opcode), W(0xFFF8), 6, I32(4), R32(3), &Exec::AluImm<T, O>, N(3)});
  }
}

// Adds a one-word row that shifts a register in place, hence the single operand. The opcode passed
// in already contains the size digit.
template <typename T, ShiftOp S>
void AddShift(std::vector<OpcodeRow>& t, const char* mn, u16 opcode) {
  if constexpr (sizeof(T) == 4) {
    t.push_back({mn, W(opcode), W(0xFFF8), 2, R32(3), None(), &Exec::Shift<T, S>, N(1)});
  } else {
    t.push_back({mn, W(opcode), W(0xFFF0), 2, sizeof(T) == 1 ? R8(3) : R16(3), None(), &Exec::Shift<T, S>, N(1)});
  }
}

// Left and Right are not directions: they are the two variants that share a first byte, such as
// shll and shal, which both shift left. The names must come as byte, word and longword of the
// first variant, then the same of the second.
template <ShiftOp Left, ShiftOp Right>
void AddShiftPair(std::vector<OpcodeRow>& t, u16 first, const char* const names[6]) {
  AddShift<u8, Left>(t, names[0], first);
  // The second digit from the right holds size and variant: 0, 1 and 3 are the sizes, and adding 8
  // selects the second variant. So shal.w is 0x1000 | 0x90 = 0x1090.
  AddShift<u16, Left>(t, names[1], first | 0x10);
  AddShift<u32, Left>(t, names[2], first | 0x30);
  AddShift<u8, Right>(t, names[3], first | 0x80);
  AddShift<u16, Right>(t, names[4], first | 0x90);
  AddShift<u32, Right>(t, names[5], first | 0xB0);
}

// A bit instruction in its five forms: on a register, on @ERd and on @aa:8. `reg_opcode` is the
// register form's first byte; the memory forms put it in their second word after 7C/7D or 7E/7F.
template <BitOp B, BitSource S>
void AddBit(std::vector<OpcodeRow>& t, const char* mn, u16 reg_opcode, bool inverted, bool modifies) {
  // The inverted instructions use the same handler instantiation as the plain ones; bit 7 of the
  // opcode word, which the mask covers for immediate bit numbers, is the difference between their
  // rows.
  const u16 inv = inverted ? 0x80 : 0;
  const u16 first = static_cast<u16>((reg_opcode << 8) | inv);
  // An immediate bit number takes three bits and leaves bit 7 to the pattern. A register holding
  // the bit number needs the whole digit, so that digit is left free.
  const u16 reg_mask = S == BitSource::kImm ? 0xFF80 : 0xFF00;
  // The memory forms have no target register in the second word, so its last digit must be zero.
  const u16 mem_mask = S == BitSource::kImm ? 0xFF8F : 0xFF0F;
  const Operand bit = S == BitSource::kImm ? Bit(2) : R8(2);
  const Operand mem_bit = S == BitSource::kImm ? Bit(6) : R8(6);
  // An instruction that changes the bit reads the byte and writes it back, which makes two byte
  // accesses; a test needs one.
  const u8 l = modifies ? 2 : 1;
  t.push_back({mn, W(first), W(reg_mask), 2, bit, R8(3), &Exec::Bit<B, S, BitTarget::kReg>, N(1)});
  // The first word tells whether memory is modified, the second which operation it is. With bit 3
  // on @ER2, bset is 0x7D20 0x7030 and btst is 0x7C20 0x7330.
  const u16 ind = modifies ? 0x7D00 : 0x7C00;
  const u16 abs = modifies ? 0x7F00 : 0x7E00;
  t.push_back(
      {mn, W(ind, first), W(0xFF8F, mem_mask), 4, mem_bit, Ind(2), &Exec::Bit<B, S, BitTarget::kInd>, N(2, 0, 0, l)});
  t.push_back(
      {mn, W(abs, first), W(0xFF00, mem_mask), 4, mem_bit, A8(2), &Exec::Bit<B, S, BitTarget::kAbs8>, N(2, 0, 0, l)});
}

// Operands are given source first, destination second. The patterns must not overlap, so the order
// of the rows carries no priority; it does set the row indexes that CheckOpcodeTable reports.
std::vector<OpcodeRow> BuildTable() {
  std::vector<OpcodeRow> t;
  t.reserve(320);
  // ---- data transfer
  t.push_back({"mov.b", W(0x0C00), W(0xFF00), 2, R8(2), R8(3), &Exec::MovRR<u8>, N(1)});
  t.push_back({"mov.w", W(0x0D00), W(0xFF00), 2, R16(2), R16(3), &Exec::MovRR<u16>, N(1)});
  // Bit 7 must be set and bit 3 clear. That keeps this row apart from daa, which uses 0x0F00 to
  // 0x0F0F under the same first byte.
  t.push_back({"mov.l", W(0x0F80), W(0xFF88), 2, R32(2), R32(3), &Exec::MovRR<u32>, N(1)});
  // Here the register moves up to digit 1 and the immediate fills the low byte, so this one row
  // covers the 4096 first words from 0xF000 to 0xFFFF.
  t.push_back({"mov.b", W(0xF000), W(0xF000), 2, I8(2), R8(1), &Exec::MovImm8, N(1)});
  t.push_back({"mov.w", W(0x7900), W(0xFFF0), 4, I16(4), R16(3), &Exec::MovImm<u16>, N(2)});
  t.push_back({"mov.l", W(0x7A00), W(0xFFF8), 6, I32(4), R32(3), &Exec::MovImm<u32>, N(3)});
  AddMovMemory<u8>(t, "mov.b", 0x68, false, 1, 0);
  AddMovMemory<u16>(t, "mov.w", 0x69, false, 0, 1);
  AddMovMemory<u32>(t, "mov.l", 0x69, true, 0, 2);
  t.push_back({"mov.b", W(0x2000), W(0xF000), 2, A8(2), R8(1), &Exec::MovLoadAbs8, N(1, 0, 0, 1)});
  t.push_back({"mov.b", W(0x3000), W(0xF000), 2, R8(1), A8(2), &Exec::MovStoreAbs8, N(1, 0, 0, 1)});
  // Both directions share one handler, unlike the forms from AddMovMemory, and their rows differ
  // in bit 7 of the second word. The displacement words lie outside the mask: two words select the
  // row although the instruction is 8 bytes long.
  t.push_back(
      {"mov.b", W(0x7800, 0x6A20), W(0xFF8F, 0xFFF0), 8, D24(2, 10), R8(7), &Exec::MovDisp24<u8>, N(4, 0, 0, 1)});
  t.push_back(
      {"mov.b", W(0x7800, 0x6AA0), W(0xFF8F, 0xFFF0), 8, R8(7), D24(2, 10), &Exec::MovDisp24<u8>, N(4, 0, 0, 1)});
  t.push_back(
      {"mov.w", W(0x7800, 0x6B20), W(0xFF8F, 0xFFF0), 8, D24(2, 10), R16(7), &Exec::MovDisp24<u16>, N(4, 0, 0, 0, 1)});
  t.push_back(
      {"mov.w", W(0x7800, 0x6BA0), W(0xFF8F, 0xFFF0), 8, R16(7), D24(2, 10), &Exec::MovDisp24<u16>, N(4, 0, 0, 0, 1)});
  // MOV.L @(d:24,ERs),ERd: 01 00 78 s0 6B 2d; the store form sets bit 7 of the register byte.
  t.push_back({"mov.l", W(0x0100, 0x7800, 0x6B20), W(0xFFFF, 0xFF8F, 0xFFF8), 10, D24(6, 14), R32(11),
               &Exec::MovDisp24<u32>, N(5, 0, 0, 0, 2)});
  // The store sets bit 7 in both the second and the third word, and the masks compare both. Three
  // words are needed to select this row.
  t.push_back({"mov.l", W(0x0100, 0x7880, 0x6BA0), W(0xFFFF, 0xFF8F, 0xFFF8), 10, R32(11), D24(6, 14),
               &Exec::MovDisp24<u32>, N(5, 0, 0, 0, 2)});
  // ---- CCR
  t.push_back({"ldc", W(0x0700), W(0xFF00), 2, I8(2), Ccr(), &Exec::LdcImm, N(1)});
  t.push_back({"ldc", W(0x0300), W(0xFFF0), 2, R8(3), Ccr(), &Exec::LdcReg, N(1)});
  t.push_back({"stc", W(0x0200), W(0xFFF0), 2, Ccr(), R8(3), &Exec::StcReg, N(1)});
  t.push_back({"orc", W(0x0400), W(0xFF00), 2, I8(2), Ccr(), &Exec::Orc, N(1)});
  t.push_back({"xorc", W(0x0500), W(0xFF00), 2, I8(2), Ccr(), &Exec::Xorc, N(1)});
  t.push_back({"andc", W(0x0600), W(0xFF00), 2, I8(2), Ccr(), &Exec::Andc, N(1)});
  // The CCR forms name no data register, so the last digit of the second word has to be zero. They
  // count one word access, not a byte access.
  t.push_back(
      {"ldc", W(0x0140, 0x6900), W(0xFFFF, 0xFF8F), 4, Ind(6), Ccr(), &Exec::LdcMem<Mode::kInd>, N(2, 0, 0, 0, 1)});
  t.push_back(
      {"stc", W(0x0140, 0x6980), W(0xFFFF, 0xFF8F), 4, Ccr(), Ind(6), &Exec::StcMem<Mode::kInd>, N(2, 0, 0, 0, 1)});
  t.push_back({"ldc", W(0x0140, 0x6F00), W(0xFFFF, 0xFF8F), 6, D16(6, 8), Ccr(), &Exec::LdcMem<Mode::kDisp16>,
               N(3, 0, 0, 0, 1)});
  t.push_back({"stc", W(0x0140, 0x6F80), W(0xFFFF, 0xFF8F), 6, Ccr(), D16(6, 8), &Exec::StcMem<Mode::kDisp16>,
               N(3, 0, 0, 0, 1)});
  t.push_back({"ldc", W(0x0140, 0x6D00), W(0xFFFF, 0xFF8F), 4, Inc(6), Ccr(), &Exec::LdcMem<Mode::kPostInc>,
               N(2, 0, 0, 0, 1, 2)});
  t.push_back({"stc", W(0x0140, 0x6D80), W(0xFFFF, 0xFF8F), 4, Ccr(), Dec(6), &Exec::StcMem<Mode::kPreDec>,
               N(2, 0, 0, 0, 1, 2)});
  t.push_back(
      {"ldc", W(0x0140, 0x6B00), W(0xFFFF, 0xFFFF), 6, A16(8), Ccr(), &Exec::LdcMem<Mode::kAbs16>, N(3, 0, 0, 0, 1)});
  t.push_back(
      {"stc", W(0x0140, 0x6B80), W(0xFFFF, 0xFFFF), 6, Ccr(), A16(8), &Exec::StcMem<Mode::kAbs16>, N(3, 0, 0, 0, 1)});
  t.push_back(
      {"ldc", W(0x0140, 0x6B20), W(0xFFFF, 0xFFFF), 8, A24(10), Ccr(), &Exec::LdcMem<Mode::kAbs24>, N(4, 0, 0, 0, 1)});
  t.push_back(
      {"stc", W(0x0140, 0x6BA0), W(0xFFFF, 0xFFFF), 8, Ccr(), A24(10), &Exec::StcMem<Mode::kAbs24>, N(4, 0, 0, 0, 1)});
  // Load and store have the same second word here and part only at the third, 0x6B20 against
  // 0x6BA0, so the dispatcher has to fetch three words.
  t.push_back({"ldc", W(0x0140, 0x7800, 0x6B20), W(0xFFFF, 0xFF8F, 0xFFFF), 10, D24(6, 14), Ccr(), &Exec::CcrDisp24,
               N(5, 0, 0, 0, 1)});
  t.push_back({"stc", W(0x0140, 0x7800, 0x6BA0), W(0xFFFF, 0xFF8F, 0xFFFF), 10, Ccr(), D24(6, 14), &Exec::CcrDisp24,
               N(5, 0, 0, 0, 1)});
  // ---- arithmetic
  t.push_back({"add.b", W(0x0800), W(0xFF00), 2, R8(2), R8(3), &Exec::AluRR<u8, AluOp::kAdd>, N(1)});
  t.push_back({"add.w", W(0x0900), W(0xFF00), 2, R16(2), R16(3), &Exec::AluRR<u16, AluOp::kAdd>, N(1)});
  // Bit 7 again separates the register form from a byte instruction with the same first byte:
  // inc.b takes 0x0A00 to 0x0A0F. The same split holds for sub.l with dec.b and for cmp.l with
  // das.
  t.push_back({"add.l", W(0x0A80), W(0xFF88), 2, R32(2), R32(3), &Exec::AluRR<u32, AluOp::kAdd>, N(1)});
  t.push_back({"add.b", W(0x8000), W(0xF000), 2, I8(2), R8(1), &Exec::AluImm8<AluOp::kAdd>, N(1)});
  AddAluImm<u16, AluOp::kAdd>(t, "add.w", 0x7910);
  AddAluImm<u32, AluOp::kAdd>(t, "add.l", 0x7A10);
  // The first template flag selects subtraction and the second an immediate source, so addx and
  // subx share one handler template.
  t.push_back({"addx", W(0x0E00), W(0xFF00), 2, R8(2), R8(3), &Exec::WithCarry<false, false>, N(1)});
  t.push_back({"addx", W(0x9000), W(0xF000), 2, I8(2), R8(1), &Exec::WithCarry<false, true>, N(1)});
  t.push_back({"adds", W(0x0B00), W(0xFFF8), 2, K(1), R32(3), &Exec::Adds<1>, N(1)});
  t.push_back({"adds", W(0x0B80), W(0xFFF8), 2, K(2), R32(3), &Exec::Adds<2>, N(1)});
  t.push_back({"adds", W(0x0B90), W(0xFFF8), 2, K(4), R32(3), &Exec::Adds<4>, N(1)});
  t.push_back({"inc.b", W(0x0A00), W(0xFFF0), 2, R8(3), None(), &Exec::IncDec<u8, 1>, N(1)});
  t.push_back({"inc.w", W(0x0B50), W(0xFFF0), 2, K(1), R16(3), &Exec::IncDec<u16, 1>, N(1)});
  t.push_back({"inc.w", W(0x0BD0), W(0xFFF0), 2, K(2), R16(3), &Exec::IncDec<u16, 2>, N(1)});
  t.push_back({"inc.l", W(0x0B70), W(0xFFF8), 2, K(1), R32(3), &Exec::IncDec<u32, 1>, N(1)});
  t.push_back({"inc.l", W(0x0BF0), W(0xFFF8), 2, K(2), R32(3), &Exec::IncDec<u32, 2>, N(1)});
  t.push_back({"sub.b", W(0x1800), W(0xFF00), 2, R8(2), R8(3), &Exec::AluRR<u8, AluOp::kSub>, N(1)});
  t.push_back({"sub.w", W(0x1900), W(0xFF00), 2, R16(2), R16(3), &Exec::AluRR<u16, AluOp::kSub>, N(1)});
  t.push_back({"sub.l", W(0x1A80), W(0xFF88), 2, R32(2), R32(3), &Exec::AluRR<u32, AluOp::kSub>, N(1)});
  AddAluImm<u16, AluOp::kSub>(t, "sub.w", 0x7930);
  AddAluImm<u32, AluOp::kSub>(t, "sub.l", 0x7A30);
  t.push_back({"subx", W(0x1E00), W(0xFF00), 2, R8(2), R8(3), &Exec::WithCarry<true, false>, N(1)});
  t.push_back({"subx", W(0xB000), W(0xF000), 2, I8(2), R8(1), &Exec::WithCarry<true, true>, N(1)});
  // Subtraction reuses the adds handler with a negative amount, while the operand list still shows
  // the positive number.
  t.push_back({"subs", W(0x1B00), W(0xFFF8), 2, K(1), R32(3), &Exec::Adds<-1>, N(1)});
  t.push_back({"subs", W(0x1B80), W(0xFFF8), 2, K(2), R32(3), &Exec::Adds<-2>, N(1)});
  t.push_back({"subs", W(0x1B90), W(0xFFF8), 2, K(4), R32(3), &Exec::Adds<-4>, N(1)});
  t.push_back({"dec.b", W(0x1A00), W(0xFFF0), 2, R8(3), None(), &Exec::IncDec<u8, -1>, N(1)});
  t.push_back({"dec.w", W(0x1B50), W(0xFFF0), 2, K(1), R16(3), &Exec::IncDec<u16, -1>, N(1)});
  t.push_back({"dec.w", W(0x1BD0), W(0xFFF0), 2, K(2), R16(3), &Exec::IncDec<u16, -2>, N(1)});
  t.push_back({"dec.l", W(0x1B70), W(0xFFF8), 2, K(1), R32(3), &Exec::IncDec<u32, -1>, N(1)});
  t.push_back({"dec.l", W(0x1BF0), W(0xFFF8), 2, K(2), R32(3), &Exec::IncDec<u32, -2>, N(1)});
  t.push_back({"cmp.b", W(0x1C00), W(0xFF00), 2, R8(2), R8(3), &Exec::AluRR<u8, AluOp::kCmp>, N(1)});
  t.push_back({"cmp.w", W(0x1D00), W(0xFF00), 2, R16(2), R16(3), &Exec::AluRR<u16, AluOp::kCmp>, N(1)});
  t.push_back({"cmp.l", W(0x1F80), W(0xFF88), 2, R32(2), R32(3), &Exec::AluRR<u32, AluOp::kCmp>, N(1)});
  t.push_back({"cmp.b", W(0xA000), W(0xF000), 2, I8(2), R8(1), &Exec::AluImm8<AluOp::kCmp>, N(1)});
  AddAluImm<u16, AluOp::kCmp>(t, "cmp.w", 0x7920);
  AddAluImm<u32, AluOp::kCmp>(t, "cmp.l", 0x7A20);
  t.push_back({"neg.b", W(0x1780), W(0xFFF0), 2, R8(3), None(), &Exec::Neg<u8>, N(1)});
  t.push_back({"neg.w", W(0x1790), W(0xFFF0), 2, R16(3), None(), &Exec::Neg<u16>, N(1)});
  t.push_back({"neg.l", W(0x17B0), W(0xFFF8), 2, R32(3), None(), &Exec::Neg<u32>, N(1)});
  t.push_back({"extu.w", W(0x1750), W(0xFFF0), 2, R16(3), None(), &Exec::Ext<u16, false>, N(1)});
  t.push_back({"extu.l", W(0x1770), W(0xFFF8), 2, R32(3), None(), &Exec::Ext<u32, false>, N(1)});
  t.push_back({"exts.w", W(0x17D0), W(0xFFF0), 2, R16(3), None(), &Exec::Ext<u16, true>, N(1)});
  t.push_back({"exts.l", W(0x17F0), W(0xFFF8), 2, R32(3), None(), &Exec::Ext<u32, true>, N(1)});
  // The type given to Mul and Div is that of the destination, not of the source: mulxu.b takes a
  // byte register and a 16-bit one. The last count is the internal states of the operation, 12 for
  // the byte forms and 20 for the word forms.
  t.push_back({"mulxu.b", W(0x5000), W(0xFF00), 2, R8(2), R16(3), &Exec::Mul<u16, false>, N(1, 0, 0, 0, 0, 12)});
  t.push_back({"mulxu.w", W(0x5200), W(0xFF08), 2, R16(2), R32(3), &Exec::Mul<u32, false>, N(1, 0, 0, 0, 0, 20)});
  t.push_back({"divxu.b", W(0x5100), W(0xFF00), 2, R8(2), R16(3), &Exec::Div<u16, false>, N(1, 0, 0, 0, 0, 12)});
  t.push_back({"divxu.w", W(0x5300), W(0xFF08), 2, R16(2), R32(3), &Exec::Div<u32, false>, N(1, 0, 0, 0, 0, 20)});
  // The signed forms repeat the unsigned opcode behind a prefix word, so the operand digits move
  // by four and one more word is fetched.
  t.push_back(
      {"mulxs.b", W(0x01C0, 0x5000), W(0xFFFF, 0xFF00), 4, R8(6), R16(7), &Exec::Mul<u16, true>, N(2, 0, 0, 0, 0, 12)});
  t.push_back({"mulxs.w", W(0x01C0, 0x5200), W(0xFFFF, 0xFF08), 4, R16(6), R32(7), &Exec::Mul<u32, true>,
               N(2, 0, 0, 0, 0, 20)});
  t.push_back(
      {"divxs.b", W(0x01D0, 0x5100), W(0xFFFF, 0xFF00), 4, R8(6), R16(7), &Exec::Div<u16, true>, N(2, 0, 0, 0, 0, 12)});
  t.push_back({"divxs.w", W(0x01D0, 0x5300), W(0xFFFF, 0xFF08), 4, R16(6), R32(7), &Exec::Div<u32, true>,
               N(2, 0, 0, 0, 0, 20)});
  t.push_back({"daa", W(0x0F00), W(0xFFF0), 2, R8(3), None(), &Exec::Daa, N(1)});
  t.push_back({"das", W(0x1F00), W(0xFFF0), 2, R8(3), None(), &Exec::Das, N(1)});
  // ---- logic
  t.push_back({"and.b", W(0x1600), W(0xFF00), 2, R8(2), R8(3), &Exec::AluRR<u8, AluOp::kAnd>, N(1)});
  t.push_back({"and.b", W(0xE000), W(0xF000), 2, I8(2), R8(1), &Exec::AluImm8<AluOp::kAnd>, N(1)});
  t.push_back({"and.w", W(0x6600), W(0xFF00), 2, R16(2), R16(3), &Exec::AluRR<u16, AluOp::kAnd>, N(1)});
  AddAluImm<u16, AluOp::kAnd>(t, "and.w", 0x7960);
  AddAluImm<u32, AluOp::kAnd>(t, "and.l", 0x7A60);
  // The longword register forms of and, or and xor put a 0x01F0 prefix before the word opcode;
  // bits 7 and 3 of the second word must then be zero.
  t.push_back({"and.l", W(0x01F0, 0x6600), W(0xFFFF, 0xFF88), 4, R32(6), R32(7), &Exec::AluRR<u32, AluOp::kAnd>, N(2)});
  t.push_back({"or.b", W(0x1400), W(0xFF00), 2, R8(2), R8(3), &Exec::AluRR<u8, AluOp::kOr>, N(1)});
  t.push_back({"or.b", W(0xC000), W(0xF000), 2, I8(2), R8(1), &Exec::AluImm8<AluOp::kOr>, N(1)});
  t.push_back({"or.w", W(0x6400), W(0xFF00), 2, R16(2), R16(3), &Exec::AluRR<u16, AluOp::kOr>, N(1)});
  AddAluImm<u16, AluOp::kOr>(t, "or.w", 0x7940);
  AddAluImm<u32, AluOp::kOr>(t, "or.l", 0x7A40);
  t.push_back({"or.l", W(0x01F0, 0x6400), W(0xFFFF, 0xFF88), 4, R32(6), R32(7), &Exec::AluRR<u32, AluOp::kOr>, N(2)});
  t.push_back({"xor.b", W(0x1500), W(0xFF00), 2, R8(2), R8(3), &Exec::AluRR<u8, AluOp::kXor>, N(1)});
  t.push_back({"xor.b", W(0xD000), W(0xF000), 2, I8(2), R8(1), &Exec::AluImm8<AluOp::kXor>, N(1)});
  t.push_back({"xor.w", W(0x6500), W(0xFF00), 2, R16(2), R16(3), &Exec::AluRR<u16, AluOp::kXor>, N(1)});
  AddAluImm<u16, AluOp::kXor>(t, "xor.w", 0x7950);
  AddAluImm<u32, AluOp::kXor>(t, "xor.l", 0x7A50);
  t.push_back({"xor.l", W(0x01F0, 0x6500), W(0xFFFF, 0xFF88), 4, R32(6), R32(7), &Exec::AluRR<u32, AluOp::kXor>, N(2)});
  t.push_back({"not.b", W(0x1700), W(0xFFF0), 2, R8(3), None(), &Exec::Not<u8>, N(1)});
  t.push_back({"not.w", W(0x1710), W(0xFFF0), 2, R16(3), None(), &Exec::Not<u16>, N(1)});
  t.push_back({"not.l", W(0x1730), W(0xFFF8), 2, R32(3), None(), &Exec::Not<u32>, N(1)});
  // ---- shifts and rotates
  static const char* const kShiftLeft[6] = {"shll.b", "shll.w", "shll.l", "shal.b", "shal.w", "shal.l"};
  static const char* const kShiftRight[6] = {"shlr.b", "shlr.w", "shlr.l", "shar.b", "shar.w", "shar.l"};
  static const char* const kRotLeft[6] = {"rotxl.b", "rotxl.w", "rotxl.l", "rotl.b", "rotl.w", "rotl.l"};
  static const char* const kRotRight[6] = {"rotxr.b", "rotxr.w", "rotxr.l", "rotr.b", "rotr.w", "rotr.l"};
  AddShiftPair<ShiftOp::kShll, ShiftOp::kShal>(t, 0x1000, kShiftLeft);
  AddShiftPair<ShiftOp::kShlr, ShiftOp::kShar>(t, 0x1100, kShiftRight);
  AddShiftPair<ShiftOp::kRotxl, ShiftOp::kRotl>(t, 0x1200, kRotLeft);
  AddShiftPair<ShiftOp::kRotxr, ShiftOp::kRotr>(t, 0x1300, kRotRight);
  // ---- bit manipulation
  AddBit<BitOp::kSet, BitSource::kReg>(t, "bset", 0x60, false, true);
  AddBit<BitOp::kNot, BitSource::kReg>(t, "bnot", 0x61, false, true);
  AddBit<BitOp::kClr, BitSource::kReg>(t, "bclr", 0x62, false, true);
  AddBit<BitOp::kTst, BitSource::kReg>(t, "btst", 0x63, false, false);
  AddBit<BitOp::kSet, BitSource::kImm>(t, "bset", 0x70, false, true);
  AddBit<BitOp::kNot, BitSource::kImm>(t, "bnot", 0x71, false, true);
  AddBit<BitOp::kClr, BitSource::kImm>(t, "bclr", 0x72, false, true);
  AddBit<BitOp::kTst, BitSource::kImm>(t, "btst", 0x73, false, false);
  AddBit<BitOp::kOr, BitSource::kImm>(t, "bor", 0x74, false, false);
  // This row has the same first byte and handler as bor, and inversion is encoded in bit 7: bior
  // on a register covers 0x7480 to 0x74FF.
  AddBit<BitOp::kOr, BitSource::kImm>(t, "bior", 0x74, true, false);
  AddBit<BitOp::kXor, BitSource::kImm>(t, "bxor", 0x75, false, false);
  AddBit<BitOp::kXor, BitSource::kImm>(t, "bixor", 0x75, true, false);
  AddBit<BitOp::kAnd, BitSource::kImm>(t, "band", 0x76, false, false);
  AddBit<BitOp::kAnd, BitSource::kImm>(t, "biand", 0x76, true, false);
  AddBit<BitOp::kLd, BitSource::kImm>(t, "bld", 0x77, false, false);
  AddBit<BitOp::kLd, BitSource::kImm>(t, "bild", 0x77, true, false);
  AddBit<BitOp::kSt, BitSource::kImm>(t, "bst", 0x67, false, true);
  AddBit<BitOp::kSt, BitSource::kImm>(t, "bist", 0x67, true, true);
  // ---- branches
  AddBranches<0>(t);
  // The short form is one word but counts two fetches, as the short conditional branches do. The
  // two stack words are for the return address.
  t.push_back({"bsr", W(0x5500), W(0xFF00), 2, P8(2), None(), &Exec::Bsr8, N(2, 0, 2)});
  t.push_back({"bsr", W(0x5C00), W(0xFFFF), 4, P16(4), None(), &Exec::Bsr16, N(2, 0, 2, 0, 0, 2)});
  t.push_back({"jmp", W(0x5900), W(0xFF8F), 2, Ind(2), None(), &Exec::JumpReg<false>, N(2)});
  // Here the 24-bit address begins right after the opcode byte, at digit 2, and uses the rest of
  // the four bytes with no padding byte, unlike the absolute forms of mov.
  t.push_back({"jmp", W(0x5A00), W(0xFF00), 4, A24(2), None(), &Exec::JumpAbs<false>, N(2, 0, 0, 0, 0, 2)});
  // The target is itself read from memory, which is what the two branch-address words count.
  t.push_back({"jmp", W(0x5B00), W(0xFF00), 2, MI8(2), None(), &Exec::JumpMemInd<false>, N(2, 2, 0, 0, 0, 2)});
  t.push_back({"jsr", W(0x5D00), W(0xFF8F), 2, Ind(2), None(), &Exec::JumpReg<true>, N(2, 0, 2)});
  t.push_back({"jsr", W(0x5E00), W(0xFF00), 4, A24(2), None(), &Exec::JumpAbs<true>, N(2, 0, 2, 0, 0, 2)});
  t.push_back({"jsr", W(0x5F00), W(0xFF00), 2, MI8(2), None(), &Exec::JumpMemInd<true>, N(2, 2, 2)});
  t.push_back({"rts", W(0x5470), W(0xFFFF), 2, None(), None(), &Exec::Rts, N(2, 0, 2, 0, 0, 2)});
  t.push_back({"rte", W(0x5670), W(0xFFFF), 2, None(), None(), &Exec::Rte, N(2, 0, 2, 0, 0, 2)});
  // The mask leaves bits 4 and 5 free, so the four first words 0x5700, 0x5710, 0x5720 and 0x5730
  // are accepted.
  t.push_back({"trapa", W(0x5700), W(0xFFCF), 2, Bit(2), None(), &Exec::Trapa, N(2, 2, 2, 0, 0, 4)});
  // ---- others
  t.push_back({"nop", W(0x0000), W(0xFFFF), 2, None(), None(), &Exec::Nop, N(1)});
  t.push_back({"sleep", W(0x0180), W(0xFFFF), 2, None(), None(), &Exec::Sleep, N(1)});
  // Both words are fixed. The first word belongs to this row alone, yet it still goes through a
  // group, because the second word has to be verified.
  t.push_back({"eepmov.b", W(0x7B5C, 0x598F), W(0xFFFF, 0xFFFF), 4, None(), None(), &Exec::Eepmov<u8>, N(2, 0, 0, 2)});
  t.push_back({"eepmov.w", W(0x7BD4, 0x598F), W(0xFFFF, 0xFFFF), 4, None(), None(), &Exec::Eepmov<u16>, N(2, 0, 0, 2)});
  return t;
}

constexpr std::uint64_t kFirstWord = 0xFFFF'0000'0000'0000;

// Compares the first word only and ignores what a row demands of later words, so a match makes the
// row a candidate and no more. For 0x0C1A and the row 0x0C00 with mask 0xFF00 the difference is
// 0x001A, which the mask clears.
bool FirstWordMatches(const OpcodeRow& row, std::uint64_t w0) {
  return (((w0 << 48) ^ row.match) & row.mask & kFirstWord) == 0;
}

// Rows that share a first word and are told apart by the following words, fewest words first.
struct GroupEntry {
  // Match, mask and handler are copies from the row, so the dispatch loop can test an entry
  // without following the row pointer.
  std::uint64_t match;
  std::uint64_t mask;
  // Number of words that must have been fetched before the entry can be compared.
  int words;
  OpHandler handler;
  const OpcodeRow* row;
};

// Both views hold the same candidates: DecodeRow scans the plain list, DispatchGroup the list for
// the second word it has just fetched.
struct Group {
  std::vector<const OpcodeRow*> rows;
  // The rows again, by the high byte of the second word (fewest words first within each list).
  std::array<std::vector<GroupEntry>, 256> by_second = {};
};

// The three tables by first word are filled together: a direct row has group index -1, a grouped
// word has a null direct row, and an undefined word has both. The groups point into rows, so this
// object may be moved, which keeps the vector's elements in place, but a copy would still point
// into the original.
struct Decoder {
  std::vector<OpcodeRow> rows;
  std::vector<OpHandler> first;          // by first word
  std::vector<const OpcodeRow*> direct;  // the row a first word selects alone, or null
  std::vector<int> group_of;             // group index by first word, or -1
  std::vector<Group> groups;
};

// Declared ahead because BuildDecoder stores the addresses of both functions in the first-word
// table.
void Undefined(Cpu& c, std::uint64_t key);
void DispatchGroup(Cpu& c, std::uint64_t key);

// Finds the rows that fit each first word, stores a lone one-word row directly, and sends
// everything else to a group that first words with the same candidates share.
Decoder BuildDecoder() {
  Decoder d;
  d.rows = BuildTable();
  // Every slot starts as undefined, so first words without a row need no further handling below.
  d.first.assign(0x10000, &Undefined);
  d.direct.assign(0x10000, nullptr);
  d.group_of.assign(0x10000, -1);
  // Maps a sorted candidate list to its group. The words 0x7E00 to 0x7EFF, for example, differ
  // only in the address byte and have the same candidates, so they share one group instead of
  // getting 256.
  std::map<std::vector<const OpcodeRow*>, int> known;
  // The rows that can match each first byte, so each first word looks at a few rows only.
  std::array<std::vector<const OpcodeRow*>, 256> by_first_byte;
  for (unsigned high = 0; high < 256; ++high) {
    for (const OpcodeRow& row : d.rows) {
      // Compares the top byte alone. A row whose mask leaves part of that byte free is entered for
      // several values: mov.b with 0xF000 goes into the 16 lists from 0xF0 to 0xFF.
      if (((((std::uint64_t{high} << 56) ^ row.match) & row.mask) >> 56) == 0) {
        by_first_byte[high].push_back(&row);
      }
    }
  }
  std::vector<const OpcodeRow*> candidates;
  for (std::uint64_t w0 = 0; w0 < 0x10000; ++w0) {
    candidates.clear();
    for (const OpcodeRow* row : by_first_byte[w0 >> 8]) {
      if (FirstWordMatches(*row, w0)) candidates.push_back(row);
    }
    if (candidates.empty()) continue;
    // A lone candidate is not enough: if it also tests later words, they must be checked before
    // its handler may run.
    if (candidates.size() == 1 && candidates[0]->KeyWords() == 1) {
      d.first[w0] = candidates[0]->handler;
      d.direct[w0] = candidates[0];
      continue;
    }
    // DispatchGroup can fetch more words but not give any back, so shorter patterns have to come
    // first. The stable sort keeps table order among equals, so the same set of rows gives the
    // same key for the map.
    std::stable_sort(candidates.begin(), candidates.end(),
                     [](const OpcodeRow* a, const OpcodeRow* b) { return a->KeyWords() < b->KeyWords(); });
    // The current number of groups is the index a new group will receive from the push_back below.
    // If the list is already known, the map keeps the old index and nothing is added.
    auto [it, inserted] = known.emplace(candidates, static_cast<int>(d.groups.size()));
    if (inserted) {
      Group group;
      group.rows = candidates;
      for (unsigned high = 0; high < 256; ++high) {
        for (const OpcodeRow* row : candidates) {
          // Shifting by 32 brings the second word to the bottom, and 0xFF00 keeps its high byte.
          const std::uint64_t second = (row->match >> 32) & 0xFF00;
          const std::uint64_t mask = (row->mask >> 32) & 0xFF00;
          // Free bits in the mask place a row in several lists. The equality can hold only if the
          // match has no bits outside the mask, which is one of the things CheckOpcodeTable tests.
          if (((std::uint64_t{high} << 8) & mask) == second) {
            group.by_second[high].push_back(GroupEntry{row->match, row->mask, row->KeyWords(), row->handler, row});
          }
        }
      }
      d.groups.push_back(std::move(group));
    }
    d.first[w0] = &DispatchGroup;
    d.group_of[w0] = it->second;
  }
  return d;
}

// Set once, when the first Cpu asks for the dispatch table; the group dispatcher reads it without
// the guard of a function-local static.
const Decoder* g_decoder = nullptr;

// The language makes the first call build the decoder once, even with several threads; later calls
// return the same object.
const Decoder& TheDecoder() {
  static const Decoder decoder = BuildDecoder();
  // Must come after the decoder it points to. Since DispatchTable returns after this line has run,
  // whoever holds the table can count on g_decoder being set.
  static const bool published = (g_decoder = &decoder, true);  // once, under the static's guard
  (void)published;
  return decoder;
}

// Every row of a group looks at the second word at least, so it is fetched at once; a third word
// is fetched only for rows that need it.
void DispatchGroup(Cpu& c, std::uint64_t key) {
  // Not checked for null: this function is reached through the table, and TheDecoder sets the
  // pointer before giving that out.
  const Decoder& d = *g_decoder;
  const Group& group = d.groups[static_cast<std::size_t>(d.group_of[key & 0xFFFF])];
  // The key grows at the low end: 0x0140 followed by 0x6910 becomes 0x01406910.
  key = (key << 16) | Exec::Fetch(c);
  int have = 2;
  // The list is chosen once, while the key holds exactly two words; words fetched inside the loop
  // do not change the choice.
  for (const GroupEntry& e : group.by_second[(key >> 8) & 0xFF]) {
    // A word fetched for one entry stays in the key for the next, so none is fetched twice. With
    // the entries sorted by length, have equals the entry's word count at the comparison.
    while (have < e.words) {
      key = (key << 16) | Exec::Fetch(c);
      ++have;
    }
    // The key is moved up to the alignment of the patterns, by 32 bits when two words are present.
    // For 0x0140 0x6910 the difference from ldc @ERs is 0x10 in the second word, and the mask
    // 0xFF8F clears it, so the row matches.
    if ((((key << (16 * (4 - have))) ^ e.match) & e.mask) == 0) {
      // The handler receives the key aligned at the bottom, with the words that selected the row;
      // immediates and displacements outside the mask have not been fetched yet.
      e.handler(c, key);
      return;
    }
  }
  // Passes on how many words were consumed, which is two or more, depending on how far the entries
  // made the loop read.
  Exec::Undefined(c, key, have);
}

void Undefined(Cpu& c, std::uint64_t key) { Exec::Undefined(c, key, 1); }

}  // namespace

// Gives the number of words needed to select the row, not the instruction's length: the last word
// with a mask bit decides, so the tests run from the lowest word up. The 8-byte mov.b with a
// 24-bit displacement returns 2.
int OpcodeRow::KeyWords() const {
  if (mask & 0xFFFF) return 4;
  if (mask & 0xFFFF'0000) return 3;
  if (mask & 0xFFFF'0000'0000) return 2;
  return 1;
}

// The reference is to the static decoder's own rows, so DecodeRow returns pointers into this same
// vector.
const std::vector<OpcodeRow>& OpcodeTable() { return TheDecoder().rows; }

// Points to 65536 handlers indexed by the first word. The call also makes sure that the decoder is
// built and published.
const OpHandler* DispatchTable() { return TheDecoder().first.data(); }

// Finds a row without running anything or fetching through the CPU. The caller has to supply four
// readable words even for a shorter instruction, since a grouped first word makes it read them
// all. Returns null if no row matches.
const OpcodeRow* DecodeRow(const std::uint16_t words[4]) {
  const Decoder& d = TheDecoder();
  if (const OpcodeRow* row = d.direct[words[0]]) return row;
  const int g = d.group_of[words[0]];
  if (g < 0) return nullptr;
  const std::uint64_t all =
      (std::uint64_t{words[0]} << 48) | (std::uint64_t{words[1]} << 32) | (std::uint64_t{words[2]} << 16) | words[3];
  // Tests all words at once and so needs no particular order. As patterns do not overlap, the
  // first hit is the sole one, the same row the dispatcher would choose.
  for (const OpcodeRow* row : d.groups[g].rows) {
    if (((all ^ row->match) & row->mask) == 0) return row;
  }
  return nullptr;
}

// Returns one message for each broken rule, and an empty list if the table is consistent.
std::vector<std::string> CheckOpcodeTable() {
  const Decoder& d = TheDecoder();
  std::vector<std::string> problems;
  char text[160];
  for (std::size_t i = 0; i < d.rows.size(); ++i) {
    const OpcodeRow& a = d.rows[i];
    // A match bit that the mask ignores can never be cancelled in a comparison by word lists, so
    // such a row could drop out of by_second.
    if ((a.match & ~a.mask) != 0) {
      std::snprintf(text, sizeof text, "row %zu (%s) has match bits outside its mask", i, a.mnemonic);
      problems.emplace_back(text);
    }
    for (std::size_t j = i + 1; j < d.rows.size(); ++j) {
      const OpcodeRow& b = d.rows[j];
      // Two rows can match the same key exactly when they agree on every bit that both masks test.
      // For daa (0x0F00, mask 0xFFF0) and mov.l (0x0F80, mask 0xFF88) the common mask is 0xFF80
      // and the difference 0x80 remains, so they do not overlap.
      if (((a.match ^ b.match) & a.mask & b.mask) == 0) {
        std::snprintf(text, sizeof text, "rows %zu (%s %016llX) and %zu (%s %016llX) overlap", i, a.mnemonic,
                      static_cast<unsigned long long>(a.match), j, b.mnemonic,
                      static_cast<unsigned long long>(b.match));
        problems.emplace_back(text);
      }
    }
  }
  // Every row must be reachable: selected directly by some first word, or a member of a group.
  std::vector<bool> reached(d.rows.size(), false);
  for (const OpcodeRow* row : d.direct) {
    // The pointers lead into d.rows, so subtracting its start gives the row index.
    if (row != nullptr) reached[static_cast<std::size_t>(row - d.rows.data())] = true;
  }
  for (const Group& g : d.groups) {
    for (const OpcodeRow* row : g.rows) {
      // A one-word row has no business in a group: the dispatcher fetches a second word before
      // looking at the entries, and the handler would get a key one word too long.
      if (row->KeyWords() == 1) {
        std::snprintf(text, sizeof text, "row %s shares its first word with longer patterns", row->mnemonic);
        problems.emplace_back(text);
      }
    }
    // Counts the lists that dispatch really uses, not the plain row list, so a row that fell into
    // no second-byte list is reported as unreachable.
    for (const auto& list : g.by_second) {
      for (const GroupEntry& e : list) reached[static_cast<std::size_t>(e.row - d.rows.data())] = true;
    }
  }
  for (std::size_t i = 0; i < d.rows.size(); ++i) {
    if (!reached[i]) {
      std::snprintf(text, sizeof text, "row %zu (%s) is unreachable", i, d.rows[i].mnemonic);
      problems.emplace_back(text);
    }
  }
  return problems;
}

}  // namespace zq::sim
