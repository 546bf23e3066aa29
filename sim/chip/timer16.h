#pragma once
// The 16-bit timer: three channels with TCNT, GRA and GRB, started by TSTR, on the internal clock
// phi, phi/2, phi/4 or phi/8 (TCR.TPSC). GRA and GRB are output compare registers: a match sets
// IMFA or IMFB (TISRA, TISRB), TCNT leaving 0xFFFF sets OVF (TISRC), TCR.CCLR clears TCNT on the
// match of GRA or GRB. A flag requests its interrupt (IMIA, IMIB, OVI of the channel) while its
// enable bit in the same register is set; flags are cleared by writing 0 after reading them as 1.
//
// The pins TIOCAn and TIOCBn (port A's, chip::kSharedPins): TIOR's IOA/IOB 001, 010 and 011 make the
// pin the timer's output, 0 until the first match, then 0, 1 or toggled at each match of GRA/GRB;
// 1xx make GRA/GRB an input capture register: the pin's rising (x00), falling (x01) or either edge
// (x1x) copies TCNT into it and sets its flag, and clears TCNT when TCR.CCLR names that register.
// PWM mode (TMDR.PWMn) makes TIOCAn the output, 1 at GRA's match and 0 at GRB's. The facts and how
// sure each is are in chip_facts.h.
//
// Not modelled (logged once through the notice callback when software selects them): external
// clocks, synchronous operation and clearing, phase counting mode, and TOLR. The counter is
// computed from elapsed states (TimerCounter); the next flag that can come due, or the next change
// of an output pin, is the device's next event.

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
  // A TIOC pin changed: an input capture's edge.
  void OnPin(int pin, PinLevel level, States at) override;

 private:
  struct Channel {
    TimerCounter counter{0xFFFF};
    std::uint8_t tcr = 0x80;
    std::uint8_t tior = 0x88;
    std::uint16_t gra = 0xFFFF;
    std::uint16_t grb = 0xFFFF;
    // TIOCA (0) and TIOCB (1): driven by the timer, its level, the level last seen for a capture.
    bool driven[2] = {};
    bool high[2] = {};
    bool seen_high[2] = {true, true};
  };
  // What register `r` (0 GRA, 1 GRB) of channel `n` does to its pin on a match; kNone for none.
  enum class Action { kNone, kLow, kHigh, kToggle };
  Action MatchAction(int n, int r, int on_register) const;
  bool Drives(int n, int r) const;
  // Whether a match of register `on_register` of channel `n` would change a pin's level now.
  bool Changes(int n, int on_register) const;
  bool Captures(int n, int r) const;
  std::uint16_t& Gr(Channel& c, int r) { return r == 0 ? c.gra : c.grb; }
  // Takes or gives back the pins as TIOR and TMDR say.
  void UpdatePins();
  void OnEdges() override;
  States NextOwnEvent() const override;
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
