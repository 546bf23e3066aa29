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
#include <functional>

#include "sim/chip/module_request.h"
#include "sim/chip/timer_counter.h"
#include "sim/cpu/device.h"

namespace zq::sim {

class Timer8 : public Device {
 public:
  static constexpr Address kBase01 = 0xFFFF80;
  static constexpr Address kBase23 = 0xFFFF90;
  static constexpr std::uint32_t kSize = 10;

  using Notice = std::function<void(const char* text)>;

  // The pair's registers at `base`; its interrupts at `first_vector` to `first_vector` + 3.
  Timer8(Address base, int first_vector);
  void Reset(States now);
  // Module stop: the counters hold while stopped; the registers keep their values.
  void SetStopped(States now, bool stopped);

  void SetWake(std::function<void(States)> wake) { wake_ = std::move(wake); }
  void SetRequest(ModuleRequest::Sink sink) { request_.SetSink(std::move(sink)); }
  void SetNotice(Notice notice) { notice_ = std::move(notice); }

  void Advance(States now) override;
  States NextEvent() const override { return next_; }
  std::uint8_t Read8(Address address) override;
  void Write8(Address address, std::uint8_t value) override;

  Address base() const { return base_; }

 private:
  static constexpr std::size_t kSources = 6;
  std::uint8_t Tcnt(int channel) const;
  bool Cascaded() const;
  std::size_t Sources(MatchSource* out);
  void CatchUp();
  // Applies both TCRs and the module stop to the counters (moving the counts between the two
  // channels' counters and the pair's 16-bit counter when the cascade starts or ends).
  void Configure();
  void Update();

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
  bool stopped_ = false;
  States now_ = 0;
  States next_ = kNever;
  std::function<void(States)> wake_;
  ModuleRequest request_;
  Notice notice_;
};

}  // namespace zq::sim
