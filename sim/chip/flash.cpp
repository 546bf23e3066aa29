/*
 * Models the flash array and FLMCR1 as a state machine in simulated time: Advance moves now_
 * forward, and accesses are then judged at that moment, so the time must be brought up to date
 * before an access. Register writes go to SetFlmcr1, which timestamps mode-bit changes and
 * compares them with earlier ones. Array writes go to WriteArray, which fills the latches or, in
 * program-verify, selects a word. Clearing P runs EndPulse, where latched zeros reach cells_. A
 * mode change that breaks the procedure is recorded but still takes effect, whereas a misplaced
 * array write is recorded and dropped.
 */
#include "sim/chip/flash.h"

#include <algorithm>
#include <cstdio>

namespace zq::sim {

std::string ToString(FlashViolation::Kind kind) {
  using K = FlashViolation::Kind;
  switch (kind) {
    case K::kWriteWithoutSwe: return "flash write while SWE is clear";
    case K::kSetupWithoutSwe: return "PSU or PV set while SWE is clear";
    case K::kPulseWithoutSetup: return "P set while PSU is clear";
    case K::kWrongOrder: return "mode bits changed out of order";
    case K::kSetupTooShort: return "setup time too short";
    case K::kHoldTooShort: return "hold time too short";
    case K::kPulseTooShort: return "program pulse too short";
    case K::kPulseTooLong: return "program pulse too long";
    case K::kOverProgram: return "pulse on a bit that already reads 0";
    case K::kOutsideBlock: return "latch write outside the block";
    case K::kEraseBits: return "erase bits touched";
    case K::kVerifyWithoutDummy: return "verify read without a dummy write";
    case K::kVerifyTooSoon: return "verify access too soon";
    case K::kWriteDuringPulse: return "flash write while PSU or P is set";
    case K::kResetDuringPulse: return "chip reset during a program pulse";
  }
  return "flash procedure violation";
}

namespace {
std::string Hex(Address a) {
  char text[16];
  std::snprintf(text, sizeof text, "0x%06X", static_cast<unsigned>(a));
  return text;
}
}  // namespace

// The cells start erased. Bit faults are keyed by address * 8 + bit, so bit 3 of address 0x10
// becomes 131, the same index that EndPulse looks up. Faults outside the array or the byte are
// ignored, and a later fault for the same bit replaces an earlier one.
Flash::Flash(FlashFaults faults, FlashTiming timing)
    : faults_(std::move(faults)), timing_(timing), cells_(kArraySize, 0xFF) {
  for (const FlashBitFault& f : faults_.bits) {
    if (f.address < kArraySize && f.bit >= 0 && f.bit < 8) faulty_bits_[f.address * 8 + f.bit] = f.pulses;
  }
}

// The count rises even when the list is full, so it can exceed the number of entries kept.
void Flash::Violation(FlashViolation::Kind kind, Address address, std::string detail) {
  ++violation_count_;
  if (violations_.size() < kKeptViolations)
    violations_.push_back(FlashViolation{kind, now_, address, std::move(detail)});
}

// The footprint hands out a pointer into cells_, so the vector must not be resized while that
// pointer is in use; EraseAll refills it in place for that reason too.
Footprint Flash::Declare() const {
  Footprint f;
  f.registers = {{kArrayBase, kArraySize, AreaTiming::kOnChipMemory, cells_.data()}, {kFlmcr1, 1}};
  return f;
}

void Flash::Connect(const Wiring& wiring) {
  direct_reads_ = wiring.direct_reads;
  FollowVerifyMode();
}

// A verify read is checked against its dummy write: in program-verify every array read goes
// through the model.
void Flash::FollowVerifyMode() {
  const bool direct = !(flmcr1_ & kPv);
  // Before Connect there is no callback, and reads_direct_ is left alone; it starts false, so the
  // first call after Connect reports true when PV is clear. Afterwards the callback runs on
  // changes alone.
  if (direct == reads_direct_ || !direct_reads_) return;
  reads_direct_ = direct;
  direct_reads_(direct);
}

void Flash::Reset(States now, ResetCause cause) {
  // Time never runs backwards here: an earlier `now` is ignored, which keeps the differences
  // between timestamps meaningful.
  if (now > now_) now_ = now;
  if (cause == ResetCause::kPowerOn) pulses_.clear();  // the records of one run at a time
  // The pulse has to end before the register and the timestamps are wiped, because EndPulse
  // computes its length and setup wait from them. The cells and the recorded violations survive
  // the reset.
  if (flmcr1_ & kP) EndPulse(true);
  flmcr1_ = 0;
  block_open_ = false;
  swe_set_ = psu_set_ = p_set_ = p_clear_ = psu_clear_ = pv_set_ = pv_clear_ = kNever;
  pulse_valid_ = pulsed_in_setup_ = dummy_done_ = false;
  FollowVerifyMode();
}

void Flash::EraseAll() {
  std::fill(cells_.begin(), cells_.end(), 0xFF);
  // Erased bits read 1 again and need their full number of pulses, so partial counts are dropped.
  pulses_taken_.clear();
}

void Flash::Advance(States now) {
  if (now > now_) now_ = now;
}

// A result of 0 or less means the bit never programs. The global fault wins over a fault of the
// single bit, which wins over the general pulse count.
int Flash::PulsesNeeded(std::uint32_t bit_index) const {
  if (faults_.nothing_programs) return 0;
  const auto it = faulty_bits_.find(bit_index);
  if (it != faulty_bits_.end()) return it->second;
  return faults_.pulses_per_bit;
}

// Must run while p_set_ and psu_set_ still describe this pulse. With P set at state 1000 and now_
// at 1200, the length is 200.
void Flash::EndPulse(bool by_reset) {
  using K = FlashViolation::Kind;
  FlashPulse pulse;
  pulse.block = block_open_ ? block_ : 0;
  pulse.start = p_set_;
  pulse.length = now_ - p_set_;
  pulse.psu_to_p = psu_set_ == kNever ? 0 : p_set_ - psu_set_;
  pulse.ended_by_reset = by_reset;
  pulses_.push_back(pulse);
  if (by_reset) Violation(K::kResetDuringPulse, kFlmcr1, "pulse ended by a reset");
  if (pulse.length < timing_.min_pulse) {
    Violation(K::kPulseTooShort, pulse.block, std::to_string(pulse.length) + " states");
  } else if (pulse.length > timing_.max_pulse) {
    Violation(K::kPulseTooLong, pulse.block, std::to_string(pulse.length) + " states");
  }
  // A pulse that is too long still programs, and so does one cut off by a reset once it has
  // reached the minimum length. An invalid setup or an empty latch block leaves the cells alone.
  if (pulse_valid_ && block_open_ && pulse.length >= timing_.min_pulse) {
    for (std::uint32_t i = 0; i < kBlockSize; ++i) {
      const Address a = block_ + i;
      // Picks the bits with latch data 0 whose cell still reads 1. Latch 0xF0 over cell 0x3C gives
      // 0x0F & 0x3C = 0x0C, so bits 2 and 3 take the pulse.
      const std::uint8_t to_program = static_cast<std::uint8_t>(~latch_[i] & cells_[a]);
      for (int bit = 0; bit < 8; ++bit) {
        if (!((to_program >> bit) & 1)) continue;
        const std::uint32_t index = a * 8 + static_cast<std::uint32_t>(bit);
        const int needed = PulsesNeeded(index);
        if (needed <= 0) continue;  // this bit never programs
        // The count starts at 0 and lasts across pulses: a bit that needs 3 stays 1 after two
        // pulses and turns 0 on the third. Its entry is then removed, so the map holds unfinished
        // bits alone.
        int& taken = pulses_taken_[index];
        if (++taken >= needed) {
          cells_[a] = static_cast<std::uint8_t>(cells_[a] & ~(1u << bit));
          pulses_taken_.erase(index);
        }
      }
    }
  }
  block_open_ = false;  // the pulse empties the latches
  pulse_valid_ = false;
  // Lets the later clearing of PSU check the hold time and complete this pulse's record.
  pulsed_in_setup_ = true;
}

// One write may change several bits, and they are handled one after another at the same now_.
// Going from 0x51 to 0x00 ends the pulse, then clears PSU 0 states after P, which is a hold
// violation for any positive minimum, and then clears SWE.
void Flash::SetFlmcr1(std::uint8_t value) {
  using K = FlashViolation::Kind;
  // FWE is dropped because flmcr1_ is kept without it; Flmcr1() adds it back.
  const std::uint8_t target = value & 0x7F;
  const std::uint8_t old = flmcr1_;
  const std::uint8_t rising = target & ~old;
  const std::uint8_t falling = old & ~target;
  const Address reg = kFlmcr1;

  if (rising & (kEsu | kEv | kE)) Violation(K::kEraseBits, reg, "ESU, E or EV set");

  // Clears first, from the innermost bit out, then sets from the outermost in: the order in which
  // the procedure itself changes them.
  if (falling & kP) {
    EndPulse(false);
    p_clear_ = now_;
    flmcr1_ &= ~kP;
  }
  if (falling & kPsu) {
    // The test uses the target value, since a P that falls in this same write has already been
    // removed from flmcr1_.
    if (target & kP) {
      Violation(K::kWrongOrder, reg, "PSU cleared while P is set");
    } else if (pulsed_in_setup_ && now_ - p_clear_ < timing_.min_p_to_psu_clear) {
      Violation(K::kHoldTooShort, reg, "PSU cleared " + std::to_string(now_ - p_clear_) + " states after P");
    }
    // pulsed_in_setup_ ensures that the last record belongs to the setup now ending, not to an
    // earlier one.
    if (pulsed_in_setup_ && !pulses_.empty() && p_clear_ != kNever) {
      pulses_.back().p_to_psu_clear = now_ - p_clear_;
    }
    psu_clear_ = now_;
    pulsed_in_setup_ = false;
    flmcr1_ &= ~kPsu;
  }
  if (falling & kPv) {
    pv_clear_ = now_;
    flmcr1_ &= ~kPv;
  }
  if (falling & kSwe) {
    if (target & (kPsu | kP | kPv)) Violation(K::kWrongOrder, reg, "SWE cleared while PSU, P or PV is set");
    // Latch data that has not been pulsed yet is lost when SWE goes low.
    block_open_ = false;
    flmcr1_ &= ~kSwe;
  }
  // The erase bits simply follow the written value, so they read back, but they leave the cells
  // unchanged.
  flmcr1_ = static_cast<std::uint8_t>((flmcr1_ & ~(kEsu | kEv | kE)) | (target & (kEsu | kEv | kE)));
  if (rising & kSwe) {
    swe_set_ = now_;
    flmcr1_ |= kSwe;
  }
  if (rising & kPv) {
    if (!(flmcr1_ & kSwe)) {
      Violation(K::kSetupWithoutSwe, reg, "PV set while SWE is clear");
    } else if (flmcr1_ & (kPsu | kP)) {
      Violation(K::kWrongOrder, reg, "PV set while PSU or P is set");
    } else if (psu_clear_ != kNever && now_ - psu_clear_ < timing_.min_psu_clear_to_pv) {
      Violation(K::kHoldTooShort, reg, "PV set " + std::to_string(now_ - psu_clear_) + " states after PSU clear");
    }
    pv_set_ = now_;
    // A dummy write from an earlier verify phase does not count for this one.
    dummy_done_ = false;
    flmcr1_ |= kPv;
  }
  if (rising & kPsu) {
    if (!(flmcr1_ & kSwe)) {
      Violation(K::kSetupWithoutSwe, reg, "PSU set while SWE is clear");
    } else if (flmcr1_ & kPv) {
      Violation(K::kWrongOrder, reg, "PSU set while PV is set");
    }
    psu_set_ = now_;
    pulsed_in_setup_ = false;
    flmcr1_ |= kPsu;
  }
  if (rising & kP) {
    if (!(flmcr1_ & kPsu)) {
      Violation(K::kPulseWithoutSetup, reg, "P set while PSU is clear");
    } else if (now_ - psu_set_ < timing_.min_psu_to_p) {
      Violation(K::kSetupTooShort, reg, "P set " + std::to_string(now_ - psu_set_) + " states after PSU");
    }
    if (flmcr1_ & kPv) Violation(K::kWrongOrder, reg, "P set while PV is set");
    // Decided once, as P rises. If SWE is cleared during the pulse, the closed block keeps
    // EndPulse from programming.
    pulse_valid_ = (flmcr1_ & (kSwe | kPsu)) == (kSwe | kPsu) && !(flmcr1_ & kPv);
    if (pulse_valid_ && block_open_) {
      for (std::uint32_t i = 0; i < kBlockSize; ++i) {
        // Finds bits with latch data 0 over a cell bit of 0: latch 0xF0 over cell 0x3C gives 0x0F
        // & 0xC3 = 0x03. The first such byte is reported and the search stops, so a pulse adds at
        // most one of these violations.
        const std::uint8_t over = static_cast<std::uint8_t>(~latch_[i] & ~cells_[block_ + i]);
        if (over != 0) {
          Violation(K::kOverProgram, block_ + i, "latch data 0 on a bit that reads 0");
          break;
        }
      }
    }
    p_set_ = now_;
    flmcr1_ |= kP;
  }
  FollowVerifyMode();
}

// The mode decides what a write means, and the tests run in order: SWE clear drops it, PV makes it
// a dummy write whose value is ignored, PSU or P drops it, and otherwise it fills a latch. Callers
// have already checked that the address lies in the array.
void Flash::WriteArray(Address address, std::uint8_t value, bool word) {
  using K = FlashViolation::Kind;
  const Address a = address - kArrayBase;
  if (!(flmcr1_ & kSwe)) {
    Violation(K::kWriteWithoutSwe, a, "write of " + Hex(value) + " at " + Hex(a));
    return;
  }
  if (flmcr1_ & kPv) {
    // The wait after PV is checked for the first dummy write alone; later ones just select another
    // word.
    if (!dummy_done_ && now_ - pv_set_ < timing_.min_pv_to_dummy) {
      Violation(K::kVerifyTooSoon, a, "dummy write " + std::to_string(now_ - pv_set_) + " states after PV set");
    }
    dummy_done_ = true;
    dummy_word_ = a & ~1u;
    dummy_at_ = now_;
    return;
  }
  if (flmcr1_ & (kPsu | kP)) {
    Violation(K::kWriteDuringPulse, a, "write at " + Hex(a));
    return;
  }
  // The waits after SWE and PV are checked when a block is opened, not for the bytes that follow.
  if (!block_open_) {
    if (now_ - swe_set_ < timing_.min_swe_to_write) {
      Violation(K::kSetupTooShort, a, "latch write " + std::to_string(now_ - swe_set_) + " states after SWE set");
    } else if (pv_clear_ != kNever && now_ - pv_clear_ < timing_.min_pv_clear_to_next) {
      Violation(K::kSetupTooShort, a, "latch write " + std::to_string(now_ - pv_clear_) + " states after PV clear");
    }
    block_open_ = true;
    // Rounds down to 32 bytes: a write at 0x1234 opens block 0x1220 and fills latch 0x14. Latches
    // that are never written stay 0xFF and so program nothing.
    block_ = a & ~(kBlockSize - 1);
    std::fill(std::begin(latch_), std::end(latch_), 0xFF);
  }
  if ((a & ~(kBlockSize - 1)) != block_) {
    Violation(K::kOutsideBlock, a, "latch write at " + Hex(a) + ", block " + Hex(block_));
    return;
  }
  (void)word;
  latch_[a & (kBlockSize - 1)] = value;
}

// A verify read that breaks the rules is recorded but still returns the cell. The selected word
// stays selected, so both its bytes can be read after one dummy write.
std::uint8_t Flash::ReadArray(Address address) {
  using K = FlashViolation::Kind;
  const Address a = address - kArrayBase;
  if (flmcr1_ & kPv) {
    if (!dummy_done_ || (a & ~1u) != dummy_word_) {
      Violation(K::kVerifyWithoutDummy, a, "verify read at " + Hex(a));
    } else if (now_ - dummy_at_ < timing_.min_dummy_to_read) {
      Violation(K::kVerifyTooSoon, a,
                "verify read " + std::to_string(now_ - dummy_at_) + " states after the dummy write");
    }
  }
  return cells_[a];
}

std::uint8_t Flash::Read8(Address address) {
  if (address == kFlmcr1) return Flmcr1();
  if (address - kArrayBase >= kArraySize) return 0xFF;
  return ReadArray(address);
}

std::uint16_t Flash::Read16(Address address) {
  address &= ~1u;
  // Outside the array the word is built from two byte reads, high byte first, so a word read at
  // FLMCR1 has the register in its upper half and 0xFF below.
  if (address - kArrayBase >= kArraySize) return static_cast<std::uint16_t>((Read8(address) << 8) | Read8(address + 1));
  const std::uint8_t hi = ReadArray(address);
  // The low byte bypasses ReadArray, so a word read is checked once and cannot record the same
  // violation twice.
  return static_cast<std::uint16_t>((hi << 8) | cells_[address + 1 - kArrayBase]);
}

void Flash::Write8(Address address, std::uint8_t value) {
  if (address == kFlmcr1) {
    SetFlmcr1(value);
    return;
  }
  if (address - kArrayBase >= kArraySize) return;
  WriteArray(address, value, false);
}

void Flash::Write16(Address address, std::uint16_t value) {
  address &= ~1u;
  if (address - kArrayBase >= kArraySize) {
    Write8(address, static_cast<std::uint8_t>(value >> 8));
    Write8(address + 1, static_cast<std::uint8_t>(value));
    return;
  }
  if (flmcr1_ & kPv) {
    WriteArray(address, static_cast<std::uint8_t>(value >> 8), true);  // one dummy write selects the word
    return;
  }
  // The address is even, so both bytes fall in the same 32-byte block, and the high byte opens it
  // if need be.
  WriteArray(address, static_cast<std::uint8_t>(value >> 8), true);
  WriteArray(address + 1, static_cast<std::uint8_t>(value), true);
}

}  // namespace zq::sim
