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
#include <functional>

#include "sim/chip/module_request.h"
#include "sim/chip/timer_counter.h"
#include "sim/cpu/device.h"

namespace zq::sim {

class Timer16 : public Device {
 public:
  static constexpr Address kBase = 0xFFFF60;  // TSTR; channel n's TCR at 0xFFFF68 + 8n
  static constexpr std::uint32_t kSize = 0x20;
  static constexpr int kChannels = 3;

  using Notice = std::function<void(const char* text)>;

  Timer16();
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

  std::uint16_t Tcnt(int channel) const;

 private:
  struct Channel {
    TimerCounter counter{0xFFFF};
    std::uint8_t tcr = 0x80;
    std::uint8_t tior = 0x88;
    std::uint16_t gra = 0xFFFF;
    std::uint16_t grb = 0xFFFF;
  };
  static constexpr std::size_t kSources = 3 * kChannels;
  // The flags that matches set: IMFA, IMFB and OVF of each channel.
  std::size_t Sources(MatchSource* out);
  // Sets the flags whose matches have come by `now_` and moves the counters' bases there.
  void CatchUp();
  // Applies TSTR, TCR and the module stop to channel n's counter.
  void Configure(int n);
  // Recomputes the next event and the interrupt requests; wakes the board for an earlier event.
  void Update();
  std::uint8_t& Flags(int kind) { return kind == 0 ? tisra_ : kind == 1 ? tisrb_ : tisrc_; }

  std::array<Channel, kChannels> channels_;
  States now_ = 0;
  States next_ = kNever;
  std::uint8_t tstr_ = 0xF8;
  std::uint8_t tsnc_ = 0xF8;
  std::uint8_t tmdr_ = 0x98;
  std::uint8_t tolr_ = 0x00;
  std::uint8_t tisra_ = 0x88;
  std::uint8_t tisrb_ = 0x88;
  std::uint8_t tisrc_ = 0x88;
  std::array<std::uint8_t, 3> read_ones_{};  // TISRA-C flags read as 1 since they were last cleared
  bool stopped_ = false;
  std::function<void(States)> wake_;
  ModuleRequest request_;
  Notice notice_;
};

}  // namespace zq::sim
