#pragma once
// The 128 KiB flash memory and its control register FLMCR1 (0xFEE030), with a checker of the
// programming procedure.
//
// FLMCR1: FWE (7, read-only, the programming-enable pin: reads 1), SWE (6), ESU (5), PSU (4),
// EV (3), PV (2), E (1), P (0). While SWE is set, byte writes to the flash memory fill the program
// latches of one 32-byte block (the block of the first write since the last pulse). A pulse (P set
// while SWE and PSU are set, then cleared) programs the bits whose latch data is 0: a cell only goes
// from 1 to 0, and a bit reads 0 once it has had the pulses it needs (one, unless a fault says
// otherwise). A pulse shorter than the minimum programs nothing. The latches are emptied by the
// pulse. With PV set, a write to the flash memory is the dummy write that selects a word, and a read
// of that word returns what the cells hold. Erasing is done only by the boot program (EraseAll);
// the erase bits are recorded as a violation when touched.
//
// Every break of the procedure is recorded with its state count (FlashViolation), and every pulse
// with its length and the waits around it (FlashPulse).

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <unordered_map>
#include <vector>

#include "sim/chip/board_options.h"
#include "sim/chip/flash_records.h"
#include "sim/chip/peripheral.h"
#include "sim/cpu/device.h"

namespace zq::sim {

class Flash : public Peripheral {
 public:
  static constexpr Address kArrayBase = 0x000000;
  static constexpr std::uint32_t kArraySize = 0x20000;
  static constexpr Address kFlmcr1 = 0xFEE030;
  static constexpr std::uint32_t kBlockSize = 32;

  static constexpr std::uint8_t kFwe = 0x80;
  static constexpr std::uint8_t kSwe = 0x40;
  static constexpr std::uint8_t kEsu = 0x20;
  static constexpr std::uint8_t kPsu = 0x10;
  static constexpr std::uint8_t kEv = 0x08;
  static constexpr std::uint8_t kPv = 0x04;
  static constexpr std::uint8_t kE = 0x02;
  static constexpr std::uint8_t kP = 0x01;

  Flash(FlashFaults faults, FlashTiming timing);

  // The array (its cells readable without side effects) and FLMCR1.
  Footprint Declare() const override;
  // Outside program-verify the array's reads have no side effects: the CPU reads it directly.
  void Connect(const Wiring& wiring) override;
  // Chip reset at `now`: FLMCR1 cleared (a pulse in progress ends here).
  void Reset(States now, ResetCause cause) override;
  // Every byte to 0xFF, as the boot program's erase leaves it.
  void EraseAll();

  void Advance(States now) override;
  std::uint8_t Read8(Address address) override;
  void Write8(Address address, std::uint8_t value) override;
  std::uint16_t Read16(Address address) override;
  void Write16(Address address, std::uint16_t value) override;

  const std::uint8_t* Contents() const { return cells_.data(); }
  std::uint8_t* MutableContents() { return cells_.data(); }
  std::uint8_t Flmcr1() const { return static_cast<std::uint8_t>(kFwe | flmcr1_); }

  // The first kKeptViolations violations, and how many there were in all (a writer that breaks the
  // procedure at every byte, for hours, does not fill the memory).
  static constexpr std::size_t kKeptViolations = 4096;
  const std::vector<FlashViolation>& Violations() const { return violations_; }
  std::uint64_t ViolationCount() const { return violation_count_; }
  // The pulses since the last power-on reset.
  const std::vector<FlashPulse>& Pulses() const { return pulses_; }

 private:
  void Violation(FlashViolation::Kind kind, Address address, std::string detail);
  void SetFlmcr1(std::uint8_t value);
  void EndPulse(bool by_reset);
  void WriteArray(Address address, std::uint8_t value, bool word);
  std::uint8_t ReadArray(Address address);
  // Tells the bus whether the array may be read directly (outside program-verify).
  void FollowVerifyMode();
  int PulsesNeeded(std::uint32_t bit_index) const;

  FlashFaults faults_;
  FlashTiming timing_;
  std::unordered_map<std::uint32_t, int> faulty_bits_;   // address * 8 + bit -> pulses needed
  std::unordered_map<std::uint32_t, int> pulses_taken_;  // bits pulsed but still reading 1
  std::vector<std::uint8_t> cells_;

  States now_ = 0;
  std::uint8_t flmcr1_ = 0;  // without FWE
  // The program latches.
  bool block_open_ = false;
  Address block_ = 0;
  std::uint8_t latch_[kBlockSize] = {};
  // When each mode bit last changed (kNever: not since reset).
  States swe_set_ = kNever, psu_set_ = kNever, p_set_ = kNever, p_clear_ = kNever;
  States psu_clear_ = kNever, pv_set_ = kNever, pv_clear_ = kNever;
  std::function<void(bool)> direct_reads_;
  bool reads_direct_ = false;
  bool pulse_valid_ = false;      // P was set with SWE and PSU set
  bool pulsed_in_setup_ = false;  // a pulse happened since PSU was set
  bool dummy_done_ = false;       // a dummy write since PV was set
  Address dummy_word_ = 0;
  States dummy_at_ = 0;

  std::vector<FlashViolation> violations_;
  std::uint64_t violation_count_ = 0;
  std::vector<FlashPulse> pulses_;
};

}  // namespace zq::sim
