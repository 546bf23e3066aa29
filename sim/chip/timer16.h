#pragma once
// The 16-bit timer: three channels with TCNT, GRA and GRB, started by TSTR, on the internal clock
// phi, phi/2, phi/4 or phi/8 (TCR.TPSC). GRA and GRB are output compare registers: a match sets
// IMFA or IMFB (TISRA, TISRB), TCNT leaving 0xFFFF sets OVF (TISRC), TCR.CCLR clears TCNT on the
// match of GRA or GRB. A flag requests its interrupt (IMIA, IMIB, OVI of the channel) while its
// enable bit in the same register is set; flags are cleared by writing 0 after reading them as 1.
//
// Not modelled (logged once through the notice callback when software selects them): external
// clocks, input capture, synchronous operation and clearing, PWM and phase counting modes, and the
// output pins TIOCA/TIOCB. The counter is computed from elapsed states (TimerCounter), and the next
// flag that can come due is the device's next event.

#include <array>
#include <cstdint>

#include "sim/chip/timer_device.h"
#include "sim/cpu/device.h"

namespace zq::sim {

class Timer16 : public TimerDevice {
 public:
  static constexpr Address kBase = 0xFFFF60;  // TSTR; channel n's TCR at 0xFFFF68 + 8n
  static constexpr std::uint32_t kSize = 0x20;
  static constexpr int kChannels = 3;

  Timer16();
  // TSTR-TISRC and the three channels (0xFFFF67 has no register); IMIA, IMIB and OVI of each channel.
  Footprint Declare() const override;
  void Reset(States now, ResetCause cause) override;

  std::uint8_t Read8(Address address) override;
  void Write8(Address address, std::uint8_t value) override;

  std::uint16_t Tcnt(int channel) const;

 private:
  struct Channel {
    TimerCounter counter{0xFFFF};
    std::uint8_t tcr = 0x80;
    std::uint8_t tior = 0x88;
    std::uint16_t gra = 0xFFFF;
    std::uint16_t grb = 0xFFFF;
  };
  // IMFA, IMFB and OVF of each channel.
  std::size_t Sources(MatchSource* out) override;
  void RebaseCounters() override;
  void Configure() override;
  void ReportRequests() override;
  std::uint8_t& Flags(int kind) { return kind == 0 ? tisra_ : kind == 1 ? tisrb_ : tisrc_; }

  std::array<Channel, kChannels> channels_;
  std::uint8_t tstr_ = 0xF8;
  std::uint8_t tsnc_ = 0xF8;
  std::uint8_t tmdr_ = 0x98;
  std::uint8_t tolr_ = 0x00;
  std::uint8_t tisra_ = 0x88;
  std::uint8_t tisrb_ = 0x88;
  std::uint8_t tisrc_ = 0x88;
  std::array<std::uint8_t, 3> read_ones_{};  // TISRA-C flags read as 1 since they were last cleared
};

}  // namespace zq::sim
