#pragma once
// One pair of 8-bit timer channels (0 and 1 at 0xFFFF80, 2 and 3 at 0xFFFF90): for each channel TCR,
// TCSR, TCORA, TCORB and TCNT, at offsets 0/1, 2/3, 4/5, 6/7 and 8/9 (the even channel first).
//
// TCR.CKS picks the count clock: phi/8, phi/64 or phi/8192 (000 stops the channel). A match of TCORA
// or TCORB sets CMFA or CMFB in TCSR, TCNT leaving 0xFF sets OVF, TCR.CCLR clears TCNT on match A or
// B, and TCR.CMIEA/CMIEB/OVIE enable the interrupts, grouped by vector as the vector table has them:
// CMIA of the even channel, its CMIB, CMIA or CMIB of the odd channel, and the overflow of either.
// Flags are cleared by writing 0 after reading them as 1.
//
// With CKS = 100 on the even channel the pair counts as one 16-bit counter (the even channel's TCNT
// the high byte) on the odd channel's clock: TCORA and TCORB of the pair make 16-bit compare values
// whose matches set the even channel's flags and clear the counter as the even channel's CCLR says;
// the odd channel's flags follow its own byte (its TCORs against the low byte, OVF on the low byte
// leaving 0xFF), and its CCLR is ignored.
//
// Not modelled (logged once through the notice callback): external clocks and reset input, the odd
// channel's count of compare matches (CKS = 100 on it), and the outputs TMO (TCSR.OS).

#include <array>
#include <cstdint>

#include "sim/chip/timer_device.h"
#include "sim/cpu/device.h"

namespace zq::sim {

class Timer8 : public TimerDevice {
 public:
  static constexpr Address kBase01 = 0xFFFF80;
  static constexpr Address kBase23 = 0xFFFF90;
  static constexpr std::uint32_t kSize = 10;

  // The pair's registers at `base`; its interrupts at `first_vector` to `first_vector` + 3.
  Timer8(Address base, int first_vector);
  // The pair's registers, its four vectors and its module stop bit.
  Footprint Declare() const override;
  void Reset(States now, ResetCause cause) override;

  std::uint8_t Read8(Address address) override;
  void Write8(Address address, std::uint8_t value) override;

  Address base() const { return base_; }

 private:
  std::uint8_t Tcnt(int channel) const;
  bool Cascaded() const;
  std::size_t Sources(MatchSource* out) override;
  void RebaseCounters() override;
  // Applies both TCRs and the module stop to the counters (moving the counts between the two
  // channels' counters and the pair's 16-bit counter when the cascade starts or ends).
  void Configure() override;
  void ReportRequests() override;

  Address base_;
  int first_vector_;
  std::array<TimerCounter, 2> counters_{TimerCounter(0xFF), TimerCounter(0xFF)};
  TimerCounter pair_{0xFFFF};  // both channels as one 16-bit counter in cascade
  bool cascaded_ = false;
  std::array<std::uint8_t, 2> tcr_{};
  std::array<std::uint8_t, 2> tcsr_{};
  std::array<std::uint8_t, 2> tcora_{};
  std::array<std::uint8_t, 2> tcorb_{};
  std::array<std::uint8_t, 2> read_ones_{};  // CMFB/CMFA/OVF read as 1 since last cleared
};

}  // namespace zq::sim
