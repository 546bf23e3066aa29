#pragma once
// The watchdog timer: TCSR and TCNT, written only by word writes with a key byte at 0xFFFF8C
// (0x5A: the low byte goes to TCNT, 0xA5: to TCSR); byte writes are ignored. Reads are byte reads:
// TCSR at 0xFFFF8C, TCNT at 0xFFFF8D, RSTCSR at 0xFFFF8F.
//
// TCSR: OVF (7), WT/IT (6: 1 = watchdog mode), TME (5: 0 holds TCNT at 0), bits 4-3 read 1,
// CKS (2-0) selects the count clock: phi/2, /32, /64, /128, /256, /512, /2048, /4096. When TCNT
// overflows in watchdog mode the chip is reset (the board is told through the reset callback); in
// interval mode OVF is set, and requests the interval interrupt WOVI while it stays set.

#include <cstdint>
#include <functional>

#include "sim/chip/module_request.h"
#include "sim/chip/peripheral.h"
#include "sim/cpu/device.h"

namespace zq::sim {

class Watchdog : public Peripheral {
 public:
  static constexpr Address kBase = 0xFFFF8C;
  static constexpr std::uint32_t kSize = 4;
  static constexpr std::uint8_t kOvf = 0x80;
  static constexpr std::uint8_t kWatchdogMode = 0x40;
  static constexpr std::uint8_t kTme = 0x20;
  static constexpr std::uint8_t kWrst = 0x80;  // RSTCSR: the last reset came from the watchdog

  Footprint Declare() const override;
  // The board's wake-up and WOVI's end at the interrupt controller.
  void Connect(const Wiring& wiring) override;
  // Chip reset; a reset by the watchdog sets WRST, which otherwise keeps its value across a
  // watchdog reset only.
  void Reset(States now, ResetCause cause) override;

  void Advance(States now) override;
  States NextEvent() const override;
  std::uint8_t Read8(Address address) override;
  void Write8(Address address, std::uint8_t value) override;
  std::uint16_t Read16(Address address) override;
  void Write16(Address address, std::uint16_t value) override;

  void SetWake(std::function<void(States)> wake) { wake_ = std::move(wake); }
  // Called at the state of an overflow in watchdog mode.
  // WOVI, the interval timer's interrupt.
  void SetRequest(ModuleRequest::Sink sink) { request_.SetSink(std::move(sink)); }
  void SetResetRequest(std::function<void(States)> request) { reset_request_ = std::move(request); }

  std::uint8_t Tcnt() const;
  std::uint8_t Tcsr() const { return tcsr_; }
  // Byte writes and word writes without a valid key, which the timer ignored.
  std::uint64_t IgnoredWrites() const { return ignored_writes_; }
  // When TCNT next overflows, or kNever while the timer is stopped.
  States OverflowAt() const;

 private:
  States Divider() const;
  void Rebase(States now);
  void ReportInterrupt();

  std::function<void(States)> wake_;
  std::function<void(States)> reset_request_;
  ModuleRequest request_;
  States now_ = 0;
  std::uint8_t tcsr_ = 0x18;
  std::uint8_t tcnt_at_base_ = 0;
  States base_ = 0;  // TCNT counts from tcnt_at_base_ at this state
  std::uint8_t rstcsr_ = 0x3F;
  bool ovf_read_as_one_ = false;
  std::uint64_t ignored_writes_ = 0;
};

}  // namespace zq::sim
