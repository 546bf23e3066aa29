#pragma once
// The interrupt controller: SYSCR (0xFEE012), ISCR, IER, ISR (0xFEE014-0xFEE016), IPRA and IPRB
// (0xFEE018-0xFEE019), the NMI pin and the pins IRQ0-IRQ5, and the requests of on-chip modules.
//
// The NMI pin and the IRQ pins are pins of its footprint (IRQn shares a port pin: chip::kSharedPins);
// an undriven pin counts as high. An IRQ pin sets its ISR flag on a falling edge (ISCR bit 1) or while it is low (ISCR
// bit 0); the flag is cleared by writing 0 after reading it as 1. IRQn requests while its flag and IER bit are both
// set. NMI requests on the edge that SYSCR.NMIEG selects. On-chip modules (timers, SCI) report their requests by vector
// number; IPRA and IPRB put each source at priority level 0 or 1. SYSCR.UE chooses what CCR masks: UE = 1: I masks
// everything but NMI; UE = 0: I masks level 0, I and UI together mask level 1 too. The facts this rests on are in
// chip_facts.h.
//
// Nothing is polled: a change that may make a request acceptable (a flag, an enable, a priority,
// UE) tells the CPU through Cpu::InterruptAttention().

#include <array>
#include <cstdint>
#include <functional>

#include "sim/chip/peripheral.h"
#include "sim/cpu/device.h"
#include "sim/cpu/interrupts.h"

namespace zq::sim {

class Bus;
class Cpu;

class InterruptController : public Peripheral, public InterruptLines {
 public:
  explicit InterruptController(Cpu& cpu);
  // Its registers, NMI and IRQ0-IRQ5 as its sources and their pins.
  Footprint Declare() const override;
  // The NMI or an IRQ pin changed.
  void OnPin(int pin, PinLevel level, States at) override;
  // Maps the registers on the bus (over the I/O area's rows) and attaches itself to the CPU.
  void Map(Bus& bus);
  // Chip reset: registers to their reset values, no request pending. The pins keep their levels.
  void Reset(States now, ResetCause cause) override;

  // The levels of IRQ0-IRQ5 (bit n: IRQn, 1 = high; an undriven pin counts as high), as OnPin sets
  // them from the shared pins (a test may set them directly).
  void SetIrqPins(std::uint8_t levels);
  void SetNmiPin(bool high);
  // Whether anything drives the NMI pin: a SLEEP that only an NMI could end waits for it only then.
  void SetNmiSource(bool present) { nmi_source_ = present; }
  // An on-chip module's interrupt `vector` (20-63): `enabled` when the module's enable bit for it is
  // set (so it may request later), `requesting` when its flag and enable bit are both set.
  void SetModuleRequest(int vector, bool enabled, bool requesting);

  // The requests now pending, bit v for vector v: NMI, IRQn (flag and enable both set) and the
  // on-chip modules' requests, whether or not CCR masks them.
  std::uint64_t Requests() const;
  // Called with Requests() whenever it changes (for waveforms); none by default.
  using RequestObserver = std::function<void(std::uint64_t requests)>;
  void SetRequestObserver(RequestObserver observer);

  void Advance(States) override {}
  std::uint8_t Read8(Address address) override;
  void Write8(Address address, std::uint8_t value) override;

  Accepted Accept(std::uint8_t ccr) override;
  bool Pending() const override;
  std::uint8_t EntryMask() const override;
  bool CanWake(std::uint8_t ccr) const override;

 private:
  // Sets the flags of the IRQ pins held low in level mode, then tells the CPU if anything pends.
  void Update();
  // Tells the request observer, if any, of a change of Requests().
  void NotifyRequests();
  // The priority level (0 or 1) of `vector`.
  int Level(int vector) const;
  // The lowest level the CCR lets through (0 or 1), or 2 when it masks all but NMI.
  int LowestAccepted(std::uint8_t ccr) const;

  Cpu& cpu_;
  std::uint8_t syscr_ = 0;
  std::uint8_t iscr_ = 0;
  std::uint8_t ier_ = 0;
  std::uint8_t isr_ = 0;
  std::uint8_t isr_read_ones_ = 0;  // flags read as 1 since they were last cleared
  std::uint8_t ipra_ = 0;
  std::uint8_t iprb_ = 0;
  std::uint8_t irq_pins_ = 0x3F;
  bool nmi_pin_ = true;
  bool nmi_pending_ = false;
  bool nmi_source_ = false;
  std::array<bool, 64> module_enabled_{};
  std::array<bool, 64> module_requesting_{};
  int module_requests_ = 0;
  RequestObserver request_observer_;
  std::uint64_t observed_requests_ = 0;
};

}  // namespace zq::sim
