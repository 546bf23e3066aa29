#pragma once
// Instruction handlers of the H8/300H core (used only by the opcode table).
//
// A handler is entered with the first instruction word already fetched (and any further words the
// decoder needed). It fetches its remaining words, makes its data accesses and internal states on
// the bus and updates registers and flags. The states of an instruction are whatever its accesses
// cost in the areas they touch.

#include <cstdint>

#include "sim/cpu/cpu.h"

namespace zq::sim {

enum class Mode { kInd, kDisp16, kPostInc, kPreDec, kAbs16, kAbs24 };
enum class AluOp { kAdd, kSub, kCmp, kAnd, kOr, kXor };
enum class ShiftOp { kShal, kShll, kShar, kShlr, kRotl, kRotr, kRotxl, kRotxr };
enum class BitOp { kSet, kNot, kClr, kTst, kOr, kXor, kAnd, kLd, kSt };
enum class BitSource { kImm, kReg };
enum class BitTarget { kReg, kInd, kAbs8 };

struct Exec {
  using C = Cpu;
  static constexpr std::uint8_t kC = Cpu::kFlagC, kV = Cpu::kFlagV, kZ = Cpu::kFlagZ, kN = Cpu::kFlagN,
                                kH = Cpu::kFlagH, kI = Cpu::kFlagI;

  // ---- registers: byte r0h..r7h (0-7), r0l..r7l (8-15); word r0..r7 (0-7), e0..e7 (8-15)
  template <typename T>
  static T Reg(const Cpu& c, unsigned r) {
    const std::uint32_t v = c.er_[r & 7];
    if constexpr (sizeof(T) == 1) {
      return static_cast<T>((r & 8) ? v : v >> 8);
    } else if constexpr (sizeof(T) == 2) {
      return static_cast<T>((r & 8) ? v >> 16 : v);
    } else {
      return v;
    }
  }
  template <typename T>
  static void SetReg(Cpu& c, unsigned r, T v) {
    std::uint32_t& e = c.er_[r & 7];
    if constexpr (sizeof(T) == 1) {
      if (r & 8) {
        e = (e & ~0xFFu) | v;
      } else {
        e = (e & ~0xFF00u) | (static_cast<std::uint32_t>(v) << 8);
      }
    } else if constexpr (sizeof(T) == 2) {
      if (r & 8) {
        e = (e & 0xFFFFu) | (static_cast<std::uint32_t>(v) << 16);
      } else {
        e = (e & 0xFFFF0000u) | v;
      }
    } else {
      e = v;
    }
  }

  // ---- bus helpers
  static std::uint16_t Fetch(Cpu& c) {
    const std::uint16_t w = c.bus_.Fetch16(c.pc_);
    c.pc_ = (c.pc_ + 2) & kAddressMask;
    return w;
  }
  static std::uint32_t Fetch32(Cpu& c) {
    const std::uint32_t hi = Fetch(c);
    return (hi << 16) | Fetch(c);
  }
  // The prefetch of the following word that a branch makes before it goes to its target.
  static void PrefetchNext(Cpu& c) { c.bus_.Fetch16(c.pc_); }
  static std::uint32_t Sext16(std::uint16_t v) {
    return static_cast<std::uint32_t>(static_cast<std::int32_t>(static_cast<std::int16_t>(v)));
  }
  template <typename T>
  static T Load(Cpu& c, Address a) {
    if constexpr (sizeof(T) == 1) {
      return c.bus_.Read8(a);
    } else if constexpr (sizeof(T) == 2) {
      return c.bus_.Read16(a);
    } else {
      return c.bus_.Read32(a);
    }
  }
  template <typename T>
  static void Store(Cpu& c, Address a, T v) {
    if constexpr (sizeof(T) == 1) {
      c.bus_.Write8(a, v);
    } else if constexpr (sizeof(T) == 2) {
      c.bus_.Write16(a, v);
    } else {
      c.bus_.Write32(a, v);
    }
  }
  static void Push32(Cpu& c, std::uint32_t v) {
    c.er_[7] -= 4;
    c.bus_.Write32(c.er_[7], v);
  }
  static std::uint32_t Pop32(Cpu& c) {
    const std::uint32_t v = c.bus_.Read32(c.er_[7]);
    c.er_[7] += 4;
    return v;
  }

  // The chip fetches the next instruction word before the data accesses of most instructions
  // (transfers, and the write of a bit operation on memory); the CPU charges that fetch with the next
  // instruction. While this guard lives, accesses happen one fetch later, so a device sees them at
  // the state the chip makes them; the total states are unchanged.
  struct AfterNextFetch {
    explicit AfterNextFetch(Cpu& c) : bus(c.bus_) { bus.now_ += kNextFetchStates; }
    ~AfterNextFetch() { bus.now_ -= kNextFetchStates; }
    AfterNextFetch(const AfterNextFetch&) = delete;
    AfterNextFetch& operator=(const AfterNextFetch&) = delete;
    static constexpr States kNextFetchStates = 2;  // code runs from on-chip memory
    Bus& bus;
  };

  // ---- flags
  template <typename T>
  static constexpr T Msb() {
    return static_cast<T>(T{1} << (sizeof(T) * 8 - 1));
  }
  template <typename T>
  static void SetNZ(Cpu& c, T v) {
    c.ccr_ = static_cast<std::uint8_t>((c.ccr_ & ~(kN | kZ)) | ((v & Msb<T>()) ? kN : 0) | (v == 0 ? kZ : 0));
  }
  // N and Z from the value, V cleared, C kept (transfers, logic operations, extensions).
  template <typename T>
  static void SetNZV0(Cpu& c, T v) {
    c.ccr_ = static_cast<std::uint8_t>((c.ccr_ & ~(kN | kZ | kV)) | ((v & Msb<T>()) ? kN : 0) | (v == 0 ? kZ : 0));
  }
  // a + b + carry with H, N, Z, V, C. With `keep_z` (ADDX) Z is only ever cleared.
  template <typename T>
  static T Add(Cpu& c, T a, T b, unsigned carry, bool keep_z) {
    constexpr unsigned kBits = sizeof(T) * 8;
    const std::uint64_t wide = std::uint64_t{a} + b + carry;
    const T r = static_cast<T>(wide);
    Flags<T>(c, r, (wide >> kBits) & 1, ((a ^ r) & (b ^ r) & Msb<T>()) != 0, ((a ^ b ^ r) >> (kBits - 4)) & 1, keep_z);
    return r;
  }
  // a - b - borrow with H, N, Z, V, C. With `keep_z` (SUBX) Z is only ever cleared.
  template <typename T>
  static T Sub(Cpu& c, T a, T b, unsigned borrow, bool keep_z) {
    constexpr unsigned kBits = sizeof(T) * 8;
    const T r = static_cast<T>(std::uint64_t{a} - b - borrow);
    Flags<T>(c, r, std::uint64_t{b} + borrow > a, ((a ^ b) & (a ^ r) & Msb<T>()) != 0, ((a ^ b ^ r) >> (kBits - 4)) & 1,
             keep_z);
    return r;
  }
  template <typename T>
  static void Flags(Cpu& c, T r, bool carry, bool overflow, bool half, bool keep_z) {
    std::uint8_t ccr = c.ccr_ & ~(kH | kN | kV | kC);
    if (!keep_z || r != 0) ccr = static_cast<std::uint8_t>((ccr & ~kZ) | (r == 0 ? kZ : 0));
    ccr |= (half ? kH : 0) | ((r & Msb<T>()) ? kN : 0) | (overflow ? kV : 0) | (carry ? kC : 0);
    c.ccr_ = ccr;
  }

  // ---- data transfer
  template <typename T>
  static void MovRR(Cpu& c, std::uint64_t op) {
    const T v = Reg<T>(c, static_cast<unsigned>(op >> 4) & 0xF);
    SetReg<T>(c, op & 0xF, v);
    SetNZV0<T>(c, v);
  }
  static void MovImm8(Cpu& c, std::uint64_t op) {
    const auto v = static_cast<std::uint8_t>(op);
    SetReg<std::uint8_t>(c, (op >> 8) & 0xF, v);
    SetNZV0<std::uint8_t>(c, v);
  }
  template <typename T>
  static T FetchImm(Cpu& c) {
    if constexpr (sizeof(T) == 2) {
      return Fetch(c);
    } else {
      return Fetch32(c);
    }
  }
  template <typename T>
  static void MovImm(Cpu& c, std::uint64_t op) {
    const T v = FetchImm<T>(c);
    SetReg<T>(c, op & 0xF, v);
    SetNZV0<T>(c, v);
  }
  // The effective address of the memory forms whose register is in bits 6-4 of the last key word.
  template <typename T, Mode M>
  static Address Ea(Cpu& c, std::uint64_t op) {
    std::uint32_t& ern = c.er_[(op >> 4) & 7];
    if constexpr (M == Mode::kInd) {
      return ern;
    } else if constexpr (M == Mode::kDisp16) {
      return ern + Sext16(Fetch(c));
    } else if constexpr (M == Mode::kPostInc) {
      c.bus_.Internal(2);
      const Address a = ern;
      ern += sizeof(T);
      return a;
    } else if constexpr (M == Mode::kPreDec) {
      c.bus_.Internal(2);
      ern -= sizeof(T);
      return ern;
    } else if constexpr (M == Mode::kAbs16) {
      return Sext16(Fetch(c));
    } else {
      return Fetch32(c) & kAddressMask;
    }
  }
  template <typename T, Mode M>
  static void MovLoad(Cpu& c, std::uint64_t op) {
    const Address a = Ea<T, M>(c, op);
    T v;
    {
      const AfterNextFetch later(c);
      v = Load<T>(c, a);
    }
    SetReg<T>(c, op & 0xF, v);
    SetNZV0<T>(c, v);
  }
  // The register is read after the address is formed: when it is part of the pre-decremented
  // address register (mov.l er0,@-er0, mov.w r2,@-er2, mov.b r4l,@-er4, PUSH of ER7), the
  // decremented value is stored. The programming manual says so of PUSH.L ER7, which it defines as
  // MOV.L ER7,@-SP: "the value saved on the stack is the value of ER7 before execution minus four"
  // (H8/300H Programming Manual, PUSH (L), note 2, p.146; chip_facts.h).
  template <typename T, Mode M>
  static void MovStore(Cpu& c, std::uint64_t op) {
    const Address a = Ea<T, M>(c, op);
    const T v = Reg<T>(c, op & 0xF);
    {
      const AfterNextFetch later(c);
      Store<T>(c, a, v);
    }
    SetNZV0<T>(c, v);
  }
  static void MovLoadAbs8(Cpu& c, std::uint64_t op) {
    std::uint8_t v;
    {
      const AfterNextFetch later(c);
      v = c.bus_.Read8(0xFFFF00u | (op & 0xFF));
    }
    SetReg<std::uint8_t>(c, (op >> 8) & 0xF, v);
    SetNZV0<std::uint8_t>(c, v);
  }
  static void MovStoreAbs8(Cpu& c, std::uint64_t op) {
    const auto v = Reg<std::uint8_t>(c, (op >> 8) & 0xF);
    {
      const AfterNextFetch later(c);
      c.bus_.Write8(0xFFFF00u | (op & 0xFF), v);
    }
    SetNZV0<std::uint8_t>(c, v);
  }
  // @(d:24,ERn): the base register is in the key word before the last; the last key word holds the
  // direction (bit 7) and the data register.
  template <typename T>
  static void MovDisp24(Cpu& c, std::uint64_t op) {
    const Address a = c.er_[(op >> 20) & 7] + Fetch32(c);
    const AfterNextFetch later(c);
    if (op & 0x80) {
      const T v = Reg<T>(c, op & 0xF);
      Store<T>(c, a, v);
      SetNZV0<T>(c, v);
    } else {
      const T v = Load<T>(c, a);
      SetReg<T>(c, op & 0xF, v);
      SetNZV0<T>(c, v);
    }
  }

  // ---- CCR
  // After an instruction that wrote CCR's mask bits, a pending request may have become acceptable.
  // LDC, ANDC, ORC and XORC (`delays`) make it wait for one more instruction; RTE does not.
  static void CcrWritten(Cpu& c, bool delays) {
    if (c.interrupts_ == nullptr || !c.interrupts_->Pending()) return;
    c.ccr_written_ = delays;
    c.InterruptAttention();
  }
  static void LdcImm(Cpu& c, std::uint64_t op) {
    c.ccr_ = static_cast<std::uint8_t>(op);
    CcrWritten(c, true);
  }
  static void LdcReg(Cpu& c, std::uint64_t op) {
    c.ccr_ = Reg<std::uint8_t>(c, op & 0xF);
    CcrWritten(c, true);
  }
  static void StcReg(Cpu& c, std::uint64_t op) { SetReg<std::uint8_t>(c, op & 0xF, c.ccr_); }
  static void Andc(Cpu& c, std::uint64_t op) {
    c.ccr_ &= static_cast<std::uint8_t>(op);
    CcrWritten(c, true);
  }
  static void Orc(Cpu& c, std::uint64_t op) {
    c.ccr_ |= static_cast<std::uint8_t>(op);
    CcrWritten(c, true);
  }
  static void Xorc(Cpu& c, std::uint64_t op) {
    c.ccr_ ^= static_cast<std::uint8_t>(op);
    CcrWritten(c, true);
  }
  // CCR in memory is a word access; CCR is the byte at the even address (the other byte is written
  // as 0 and ignored on a load).
  template <Mode M>
  static void LdcMem(Cpu& c, std::uint64_t op) {
    const Address a = Ea<std::uint16_t, M>(c, op);
    {
      const AfterNextFetch later(c);
      c.ccr_ = static_cast<std::uint8_t>(c.bus_.Read16(a) >> 8);
    }
    CcrWritten(c, true);
  }
  template <Mode M>
  static void StcMem(Cpu& c, std::uint64_t op) {
    const Address a = Ea<std::uint16_t, M>(c, op);
    const AfterNextFetch later(c);
    c.bus_.Write16(a, static_cast<std::uint16_t>(c.ccr_ << 8));
  }
  static void CcrDisp24(Cpu& c, std::uint64_t op) {
    const Address a = c.er_[(op >> 20) & 7] + Fetch32(c);
    const AfterNextFetch later(c);
    if (op & 0x80) {
      c.bus_.Write16(a, static_cast<std::uint16_t>(c.ccr_ << 8));
    } else {
      c.ccr_ = static_cast<std::uint8_t>(c.bus_.Read16(a) >> 8);
      CcrWritten(c, true);
    }
  }

  // ---- arithmetic and logic
  template <typename T, AluOp O>
  static void Alu(Cpu& c, unsigned rd, T b) {
    const T a = Reg<T>(c, rd);
    if constexpr (O == AluOp::kAdd) {
      SetReg<T>(c, rd, Add<T>(c, a, b, 0, false));
    } else if constexpr (O == AluOp::kSub) {
      SetReg<T>(c, rd, Sub<T>(c, a, b, 0, false));
    } else if constexpr (O == AluOp::kCmp) {
      Sub<T>(c, a, b, 0, false);
    } else {
      T r;
      if constexpr (O == AluOp::kAnd) {
        r = a & b;
      } else if constexpr (O == AluOp::kOr) {
        r = a | b;
      } else {
        r = a ^ b;
      }
      SetReg<T>(c, rd, r);
      SetNZV0<T>(c, r);
    }
  }
  // Register to register: source in bits 7-4, destination in bits 3-0 of the last key word.
  template <typename T, AluOp O>
  static void AluRR(Cpu& c, std::uint64_t op) {
    Alu<T, O>(c, op & 0xF, Reg<T>(c, static_cast<unsigned>(op >> 4) & 0xF));
  }
  // #xx:8 with the register in bits 11-8.
  template <AluOp O>
  static void AluImm8(Cpu& c, std::uint64_t op) {
    Alu<std::uint8_t, O>(c, (op >> 8) & 0xF, static_cast<std::uint8_t>(op));
  }
  template <typename T, AluOp O>
  static void AluImm(Cpu& c, std::uint64_t op) {
    const T b = FetchImm<T>(c);
    Alu<T, O>(c, op & 0xF, b);
  }
  // ADDX/SUBX: byte operations with the carry, from a register (bits 7-4, destination in 3-0) or
  // #xx:8 (destination in bits 11-8).
  template <bool Subtract, bool Immediate>
  static void WithCarry(Cpu& c, std::uint64_t op) {
    const unsigned rd = Immediate ? (op >> 8) & 0xF : op & 0xF;
    const auto a = Reg<std::uint8_t>(c, rd);
    const auto b = Immediate ? static_cast<std::uint8_t>(op) : Reg<std::uint8_t>(c, (op >> 4) & 0xF);
    const unsigned carry = c.ccr_ & kC;
    SetReg<std::uint8_t>(c, rd,
                         Subtract ? Sub<std::uint8_t>(c, a, b, carry, true) : Add<std::uint8_t>(c, a, b, carry, true));
  }
  // ADDS/SUBS: no flags.
  template <int N>
  static void Adds(Cpu& c, std::uint64_t op) {
    c.er_[op & 7] += static_cast<std::uint32_t>(N);
  }
  // INC/DEC: N, Z and V; H and C are kept.
  template <typename T, int N>
  static void IncDec(Cpu& c, std::uint64_t op) {
    const unsigned rd = op & 0xF;
    const T a = Reg<T>(c, rd);
    const T r = static_cast<T>(a + static_cast<T>(N));
    const bool overflow = N > 0 ? ((~a & r) & Msb<T>()) != 0 : ((a & ~r) & Msb<T>()) != 0;
    SetReg<T>(c, rd, r);
    c.ccr_ = static_cast<std::uint8_t>((c.ccr_ & ~(kN | kZ | kV)) | ((r & Msb<T>()) ? kN : 0) | (r == 0 ? kZ : 0) |
                                       (overflow ? kV : 0));
  }
  template <typename T>
  static void Neg(Cpu& c, std::uint64_t op) {
    const unsigned rd = op & 0xF;
    SetReg<T>(c, rd, Sub<T>(c, 0, Reg<T>(c, rd), 0, false));
  }
  // EXTU/EXTS.W extend the low byte of Rd, .L the low word of ERd.
  template <typename T, bool Signed>
  static void Ext(Cpu& c, std::uint64_t op) {
    const unsigned rd = op & 0xF;
    const T v = Reg<T>(c, rd);
    constexpr unsigned kHalf = sizeof(T) * 4;
    constexpr T kLow = static_cast<T>((T{1} << kHalf) - 1);
    T r = v & kLow;
    if (Signed && (r & (T{1} << (kHalf - 1)))) r = static_cast<T>(r | ~kLow);
    SetReg<T>(c, rd, r);
    SetNZV0<T>(c, r);
  }
  // MULXU.B Rs,Rd / MULXU.W Rs,ERd (and the signed forms): the low half of the destination times
  // the source; MULXS sets N and Z from the product, MULXU no flags.
  template <typename T, bool Signed>
  static void Mul(Cpu& c, std::uint64_t op) {
    using Half = std::conditional_t<sizeof(T) == 2, std::uint8_t, std::uint16_t>;
    using SHalf = std::conditional_t<sizeof(T) == 2, std::int8_t, std::int16_t>;
    const unsigned rd = op & 0xF;
    const Half s = Reg<Half>(c, (op >> 4) & 0xF);
    const Half d = static_cast<Half>(Reg<T>(c, rd));
    T r;
    if constexpr (Signed) {
      r = static_cast<T>(static_cast<std::int32_t>(static_cast<SHalf>(d)) * static_cast<SHalf>(s));
    } else {
      r = static_cast<T>(static_cast<std::uint32_t>(d) * s);
    }
    SetReg<T>(c, rd, r);
    c.bus_.Internal(sizeof(T) == 2 ? 12 : 20);
    if constexpr (Signed) SetNZ<T>(c, r);
  }
  // DIVXU.B Rs,Rd / DIVXU.W Rs,ERd (and the signed forms): the destination divided by the source,
  // the remainder in the upper half and the quotient in the lower half. Z is set for a zero divisor
  // (the destination is then left unchanged); N is the divisor's sign for DIVXU, and for DIVXS it is
  // set when the dividend's and the divisor's signs differ, also when the quotient is 0 (-1 / 2).
  // A quotient that does not fit its half is truncated to it.
  template <typename T, bool Signed>
  static void Div(Cpu& c, std::uint64_t op) {
    using Half = std::conditional_t<sizeof(T) == 2, std::uint8_t, std::uint16_t>;
    using SHalf = std::conditional_t<sizeof(T) == 2, std::int8_t, std::int16_t>;
    using SFull = std::conditional_t<sizeof(T) == 2, std::int16_t, std::int32_t>;
    constexpr unsigned kHalf = sizeof(T) * 4;
    const unsigned rd = op & 0xF;
    const Half s = Reg<Half>(c, (op >> 4) & 0xF);
    const T d = Reg<T>(c, rd);
    c.bus_.Internal(sizeof(T) == 2 ? 12 : 20);
    std::uint8_t ccr = c.ccr_ & ~(kN | kZ);
    if (s == 0) {
      c.ccr_ = ccr | kZ | ((!Signed && (s & Msb<Half>())) ? kN : 0);
      return;
    }
    std::uint64_t quotient;
    std::uint64_t remainder;
    bool negative;
    if constexpr (Signed) {
      const std::int64_t dividend = static_cast<SFull>(d);
      const std::int64_t divisor = static_cast<SHalf>(s);
      const std::int64_t q = dividend / divisor;
      quotient = static_cast<std::uint64_t>(q);
      remainder = static_cast<std::uint64_t>(dividend % divisor);
      negative = (dividend < 0) != (divisor < 0);
    } else {
      quotient = d / s;
      remainder = d % s;
      negative = (s & Msb<Half>()) != 0;
    }
    const T mask = static_cast<T>((T{1} << kHalf) - 1);
    SetReg<T>(c, rd, static_cast<T>(((remainder & mask) << kHalf) | (quotient & mask)));
    c.ccr_ = ccr | (negative ? kN : 0);
  }
  // Decimal adjust after ADD (DAA) or SUB (DAS) from C, H and the two digits.
  static void Daa(Cpu& c, std::uint64_t op) {
    const unsigned rd = op & 0xF;
    const unsigned v = Reg<std::uint8_t>(c, rd);
    unsigned adjust = 0;
    bool carry = (c.ccr_ & kC) != 0;
    if ((c.ccr_ & kH) || (v & 0xF) > 9) adjust |= 0x06;
    if (carry || v > 0x99) {
      adjust |= 0x60;
      carry = true;
    }
    const auto r = static_cast<std::uint8_t>(v + adjust);
    SetReg<std::uint8_t>(c, rd, r);
    SetNZ<std::uint8_t>(c, r);
    c.ccr_ = static_cast<std::uint8_t>((c.ccr_ & ~kC) | (carry ? kC : 0));
  }
  static void Das(Cpu& c, std::uint64_t op) {
    const unsigned rd = op & 0xF;
    const unsigned v = Reg<std::uint8_t>(c, rd);
    unsigned adjust = 0;
    if (c.ccr_ & kH) adjust |= 0x06;
    if (c.ccr_ & kC) adjust |= 0x60;
    const auto r = static_cast<std::uint8_t>(v - adjust);
    SetReg<std::uint8_t>(c, rd, r);
    SetNZ<std::uint8_t>(c, r);
  }
  template <typename T>
  static void Not(Cpu& c, std::uint64_t op) {
    const unsigned rd = op & 0xF;
    const T r = static_cast<T>(~Reg<T>(c, rd));
    SetReg<T>(c, rd, r);
    SetNZV0<T>(c, r);
  }

  // ---- shifts and rotates by one bit
  template <typename T, ShiftOp S>
  static void Shift(Cpu& c, std::uint64_t op) {
    const unsigned rd = op & 0xF;
    const T v = Reg<T>(c, rd);
    constexpr T kMsb = Msb<T>();
    const bool carry_in = (c.ccr_ & kC) != 0;
    T r;
    bool carry;
    bool overflow = false;
    if constexpr (S == ShiftOp::kShal || S == ShiftOp::kShll) {
      r = static_cast<T>(v << 1);
      carry = (v & kMsb) != 0;
      if constexpr (S == ShiftOp::kShal) overflow = ((v ^ r) & kMsb) != 0;
    } else if constexpr (S == ShiftOp::kShar) {
      r = static_cast<T>((v >> 1) | (v & kMsb));
      carry = v & 1;
    } else if constexpr (S == ShiftOp::kShlr) {
      r = static_cast<T>(v >> 1);
      carry = v & 1;
    } else if constexpr (S == ShiftOp::kRotl) {
      carry = (v & kMsb) != 0;
      r = static_cast<T>((v << 1) | (carry ? 1 : 0));
    } else if constexpr (S == ShiftOp::kRotr) {
      carry = v & 1;
      r = static_cast<T>((v >> 1) | (carry ? kMsb : 0));
    } else if constexpr (S == ShiftOp::kRotxl) {
      carry = (v & kMsb) != 0;
      r = static_cast<T>((v << 1) | (carry_in ? 1 : 0));
    } else {
      carry = v & 1;
      r = static_cast<T>((v >> 1) | (carry_in ? kMsb : 0));
    }
    SetReg<T>(c, rd, r);
    c.ccr_ = static_cast<std::uint8_t>((c.ccr_ & ~(kN | kZ | kV | kC)) | ((r & kMsb) ? kN : 0) | (r == 0 ? kZ : 0) |
                                       (overflow ? kV : 0) | (carry ? kC : 0));
  }

  // ---- bit manipulation
  // Applies a bit operation to `byte`; returns true when the byte changed and must be written.
  template <BitOp B>
  static bool ApplyBit(Cpu& c, std::uint8_t& byte, unsigned bit, bool invert) {
    const std::uint8_t m = static_cast<std::uint8_t>(1u << bit);
    const bool value = ((byte & m) != 0) != invert;
    const bool carry = (c.ccr_ & kC) != 0;
    auto set_c = [&c](bool v) { c.ccr_ = static_cast<std::uint8_t>((c.ccr_ & ~kC) | (v ? kC : 0)); };
    if constexpr (B == BitOp::kSet) {
      byte |= m;
      return true;
    } else if constexpr (B == BitOp::kClr) {
      byte &= static_cast<std::uint8_t>(~m);
      return true;
    } else if constexpr (B == BitOp::kNot) {
      byte ^= m;
      return true;
    } else if constexpr (B == BitOp::kTst) {
      c.ccr_ = static_cast<std::uint8_t>((c.ccr_ & ~kZ) | (value ? 0 : kZ));
    } else if constexpr (B == BitOp::kOr) {
      set_c(carry || value);
    } else if constexpr (B == BitOp::kXor) {
      set_c(carry != value);
    } else if constexpr (B == BitOp::kAnd) {
      set_c(carry && value);
    } else if constexpr (B == BitOp::kLd) {
      set_c(value);
    } else {
      byte = static_cast<std::uint8_t>((carry != invert) ? (byte | m) : (byte & ~m));
      return true;
    }
    return false;
  }
  // Register forms: bit number (immediate in bits 6-4, or a register in bits 7-4) and the byte
  // register in bits 3-0 of the last key word; bit 7 of an immediate form selects the inverted
  // variant (BIOR, BIST, ...). Memory forms take the address from the first word.
  template <BitOp B, BitSource S, BitTarget T>
  static void Bit(Cpu& c, std::uint64_t op) {
    const unsigned bit = S == BitSource::kImm ? static_cast<unsigned>(op >> 4) & 7
                                              : Reg<std::uint8_t>(c, static_cast<unsigned>(op >> 4) & 0xF) & 7u;
    const bool invert = S == BitSource::kImm && (op & 0x80) != 0;
    if constexpr (T == BitTarget::kReg) {
      const unsigned rd = op & 0xF;
      std::uint8_t byte = Reg<std::uint8_t>(c, rd);
      if (ApplyBit<B>(c, byte, bit, invert)) SetReg<std::uint8_t>(c, rd, byte);
    } else {
      const Address a = T == BitTarget::kInd ? c.er_[(op >> 20) & 7] : 0xFFFF00u | ((op >> 16) & 0xFF);
      std::uint8_t byte = c.bus_.Read8(a);
      if (ApplyBit<B>(c, byte, bit, invert)) {
        const AfterNextFetch later(c);  // read, next-word fetch, write
        c.bus_.Write8(a, byte);
      }
    }
  }

  // ---- branches
  template <unsigned Cond>
  static bool Condition(const Cpu& c) {
    const unsigned ccr = c.ccr_;
    const bool cf = ccr & kC, z = ccr & kZ, n = ccr & kN, v = ccr & kV;
    switch (Cond) {
      case 0x0: return true;
      case 0x1: return false;
      case 0x2: return !(cf || z);
      case 0x3: return cf || z;
      case 0x4: return !cf;
      case 0x5: return cf;
      case 0x6: return !z;
      case 0x7: return z;
      case 0x8: return !v;
      case 0x9: return v;
      case 0xA: return !n;
      case 0xB: return n;
      case 0xC: return n == v;
      case 0xD: return n != v;
      case 0xE: return !z && n == v;
      default: return z || n != v;
    }
  }
  // Bcc d:8 costs the same whether taken or not: the prefetch of the next word, then the fetch at
  // the branch target (charged as the next instruction's first word).
  template <unsigned Cond>
  static void Bcc8(Cpu& c, std::uint64_t op) {
    PrefetchNext(c);
    if (Condition<Cond>(c)) {
      c.pc_ = (c.pc_ + static_cast<std::uint32_t>(static_cast<std::int8_t>(op & 0xFF))) & kAddressMask;
    }
  }
  template <unsigned Cond>
  static void Bcc16(Cpu& c, std::uint64_t) {
    const std::uint32_t d = Sext16(Fetch(c));
    c.bus_.Internal(2);
    if (Condition<Cond>(c)) c.pc_ = (c.pc_ + d) & kAddressMask;
  }
  static void Bsr8(Cpu& c, std::uint64_t op) {
    PrefetchNext(c);
    Push32(c, c.pc_);
    c.pc_ = (c.pc_ + static_cast<std::uint32_t>(static_cast<std::int8_t>(op & 0xFF))) & kAddressMask;
  }
  static void Bsr16(Cpu& c, std::uint64_t) {
    const std::uint32_t d = Sext16(Fetch(c));
    c.bus_.Internal(2);
    Push32(c, c.pc_);
    c.pc_ = (c.pc_ + d) & kAddressMask;
  }
  template <bool Call>
  static void JumpReg(Cpu& c, std::uint64_t op) {
    PrefetchNext(c);
    if constexpr (Call) Push32(c, c.pc_);
    c.pc_ = c.er_[(op >> 4) & 7] & kAddressMask;
  }
  template <bool Call>
  static void JumpAbs(Cpu& c, std::uint64_t op) {
    const Address target = ((static_cast<std::uint32_t>(op) & 0xFF) << 16) | Fetch(c);
    c.bus_.Internal(2);
    if constexpr (Call) Push32(c, c.pc_);
    c.pc_ = target;
  }
  // @@aa:8: the target is the longword at aa in the vector area.
  template <bool Call>
  static void JumpMemInd(Cpu& c, std::uint64_t op) {
    PrefetchNext(c);
    const Address target = c.bus_.Read32(op & 0xFF) & kAddressMask;
    if constexpr (Call) {
      Push32(c, c.pc_);
    } else {
      c.bus_.Internal(2);
    }
    c.pc_ = target;
  }
  static void Rts(Cpu& c, std::uint64_t) {
    PrefetchNext(c);
    const std::uint32_t v = Pop32(c);
    c.bus_.Internal(2);
    c.pc_ = v & kAddressMask;
  }
  // The exception frame is one longword: CCR in the top byte, the return address below.
  static void Rte(Cpu& c, std::uint64_t) {
    PrefetchNext(c);
    const std::uint32_t v = Pop32(c);
    c.bus_.Internal(2);
    c.ccr_ = static_cast<std::uint8_t>(v >> 24);
    c.pc_ = v & kAddressMask;
    CcrWritten(c, false);
  }
  // TRAPA #n: the exception through vector 8 + n, whatever the masks (CCR.I set, and UI too when
  // the interrupt controller says so).
  static void Trapa(Cpu& c, std::uint64_t op) { c.TakeException(kTrapVector + static_cast<int>((op >> 4) & 3)); }

  // ---- others
  // An opcode outside the table: `have` words of it were fetched.
  static void Undefined(Cpu& c, std::uint64_t key, int have) {
    const Address at = (c.pc_ - 2u * static_cast<unsigned>(have)) & kAddressMask;
    c.StopUndefined(at, key, have);
  }
  static void Nop(Cpu&, std::uint64_t) {}
  // Sleeps until an interrupt the CCR lets through (or a reset); the CPU looks at once whether one
  // is already pending and whether anything could come at all.
  static void Sleep(Cpu& c, std::uint64_t) {
    c.state_ = Cpu::State::kSleeping;
    if (c.interrupts_ != nullptr) c.InterruptAttention();
  }
  // EEPMOV.B moves R4L bytes, EEPMOV.W R4 bytes from @ER5+ to @ER6+, counting R4L/R4 down to 0.
  // The block moves as one instruction; each byte is a read and a write on the bus.
  template <typename T>
  static void Eepmov(Cpu& c, std::uint64_t) {
    c.bus_.Read8(c.er_[5]);
    c.bus_.Read8(c.er_[6]);
    T n = Reg<T>(c, sizeof(T) == 1 ? 12 : 4);  // r4l or r4
    while (n != 0) {
      c.bus_.Write8(c.er_[6], c.bus_.Read8(c.er_[5]));
      ++c.er_[5];
      ++c.er_[6];
      --n;
    }
    SetReg<T>(c, sizeof(T) == 1 ? 12 : 4, n);
  }
};

}  // namespace zq::sim
