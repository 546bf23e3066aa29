#pragma once
// The A/D converter: eight analogue inputs AN0-AN7 (port 7's pins, chip::kSharedPins), converted to
// 10 bits against the board's reference voltage. ADCSR's ADST starts a conversion of the channel
// CH2-0 (single mode: once, then ADF is set and ADST cleared) or of a group of channels in turn
// (scan mode: AN0.. or AN4.. up to CH1-0 more, over and over, ADF set after each round, until
// software clears ADST). Each conversion takes the states that ADCSR.CKS selects; its result goes
// to ADDRA-ADDRD (ANn and AN(n+4) share one), left-aligned in the 16 bits. ADF requests ADI while
// ADIE is set and is cleared by writing 0 after reading it as 1. The facts and how sure each is are
// in chip_facts.h.
//
// The input is each pin's analogue level (Ports::Analog) at the end of its conversion. Not modelled
// (logged once through the notice callback when software selects it): the external trigger
// (ADCR.TRGE, the ADTRG pin).

#include <cstdint>
#include <functional>

#include "sim/chip/module_request.h"
#include "sim/chip/peripheral.h"
#include "sim/cpu/device.h"

namespace zq::sim {

class AdConverter : public Peripheral {
 public:
  static constexpr std::uint32_t kSize = 10;
  static constexpr int kMaxCode = 1023;

  // `reference_volts` is the board's reference voltage (AVref): it converts to full scale.
  explicit AdConverter(double reference_volts);
  // ADDRA-ADCR, ADI, and module stop's MSTPL0.
  Footprint Declare() const override;
  void Connect(const Wiring& wiring) override;
  void Reset(States now, ResetCause cause) override;
  // While stopped a conversion holds and goes on from where it was.
  void SetStopped(States now, bool stopped) override;

  void Advance(States now) override;
  States NextEvent() const override { return next_; }
  std::uint8_t Read8(Address address) override;
  void Write8(Address address, std::uint8_t value) override;
  std::uint16_t Read16(Address address) override;

  // The code that `volts` converts to.
  std::uint16_t Code(double volts) const;
  std::uint8_t Adcsr() const { return adcsr_; }
  std::uint16_t Result(int reg) const { return addr_[reg]; }

 private:
  // Starts the conversion of the next channel at `at`.
  void StartConversion(States at);
  // The conversion in progress ends at `at`: its result, and ADF after a round.
  void Complete(States at);
  int FirstChannel() const;
  int LastChannel() const;
  void Report();

  double reference_;
  Wiring wiring_;
  ModuleRequest request_;
  States now_ = 0;
  States next_ = kNever;  // the end of the conversion in progress
  States held_ = 0;       // while stopped: the states it still needs
  bool stopped_ = false;
  int channel_ = 0;  // the channel being converted
  std::uint16_t addr_[4] = {};
  std::uint8_t adcsr_ = 0;
  std::uint8_t adcr_ = 0x7F;
  bool adf_read_ = false;       // ADF read as 1 since it was last cleared
  std::uint8_t low_latch_ = 0;  // ADDRxL as it was when ADDRxH was read
};

}  // namespace zq::sim
