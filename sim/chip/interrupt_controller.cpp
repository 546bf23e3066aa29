/*
 * Gathers requests from the NMI pin, the IRQ pins and on-chip modules and picks the one to be
 * taken. Pin changes, register writes and module reports alter the stored state and then run
 * Update, which refreshes level-mode flags, alerts the CPU and informs the request observer.
 * Accept chooses by mask, level and vector. It consumes a pending NMI, but leaves IRQ flags and
 * module requests standing until software or the module withdraws them.
 */
#include "sim/chip/interrupt_controller.h"

#include <string>

#include "sim/chip/chip_facts.h"
#include "sim/chip/io_registers.h"
#include "sim/chip/ports.h"
#include "sim/cpu/bus.h"
#include "sim/cpu/cpu.h"

namespace zq::sim {
namespace {

constexpr std::uint8_t kIrqMask = (1u << chip::kIrqCount) - 1;

// The pin of IRQn (a shared port pin).
int IrqPin(int n) {
  // The names are looked up once, on the first call; later calls just index the table, so n must
  // be from 0 to kIrqCount - 1.
  static const auto pins = [] {
    std::array<int, chip::kIrqCount> p{};
    for (int i = 0; i < chip::kIrqCount; ++i) p[static_cast<std::size_t>(i)] = Ports::Shared("IRQ" + std::to_string(i));
    return p;
  }();
  return pins[static_cast<std::size_t>(n)];
}

}  // namespace

InterruptController::InterruptController(Cpu& cpu) : cpu_(cpu) { Reset(0, ResetCause::kPowerOn); }

Footprint InterruptController::Declare() const {
  Footprint f;
  // The three bytes from ISCR take in IER and ISR, and the two from IPRA take in IPRB.
  f.registers = {{chip::kSyscr, 1}, {chip::kIscr, 3}, {chip::kIpra, 2}};
  f.interrupts.push_back(kNmiVector);
  for (int n = 0; n < chip::kIrqCount; ++n) f.interrupts.push_back(chip::kFirstIrqVector + n);
  f.pins.push_back(Ports::kNmiPin);
  for (int n = 0; n < chip::kIrqCount; ++n) f.pins.push_back(IrqPin(n));
  return f;
}

void InterruptController::OnPin(int pin, PinLevel level, States) {
  const bool high = level != PinLevel::kLow;
  if (pin == Ports::kNmiPin) {
    SetNmiPin(high);
    return;
  }
  // Works on a copy so that SetIrqPins sees old and new levels together. IRQ2 going low turns 0x3F
  // into 0x3B; a pin event that leaves the levels as they were does nothing.
  std::uint8_t levels = irq_pins_;
  for (int n = 0; n < chip::kIrqCount; ++n) {
    if (IrqPin(n) != pin) continue;
    levels = static_cast<std::uint8_t>(high ? levels | (1u << n) : levels & ~(1u << n));
  }
  if (levels != irq_pins_) SetIrqPins(levels);
}

void InterruptController::Map(Bus& bus) {
  for (const RegisterBlock& b : Declare().registers) bus.MapDevice(b.base, b.size, this, b.timing);
  cpu_.AttachInterrupts(this);
}

// Modules have to report again after a reset, since their enables and requests are forgotten. The
// closing Update sets the flag again for a pin still held low in level mode.
void InterruptController::Reset(States, ResetCause) {
  syscr_ = IoRegisters::ResetValue(chip::kSyscr);
  iscr_ = IoRegisters::ResetValue(chip::kIscr);
  ier_ = IoRegisters::ResetValue(chip::kIer);
  isr_ = IoRegisters::ResetValue(chip::kIsr);
  ipra_ = IoRegisters::ResetValue(chip::kIpra);
  iprb_ = IoRegisters::ResetValue(chip::kIprb);
  isr_read_ones_ = 0;
  nmi_pending_ = false;
  module_enabled_.fill(false);
  module_requesting_.fill(false);
  module_requests_ = 0;
  Update();
}

void InterruptController::SetIrqPins(std::uint8_t levels) {
  levels &= kIrqMask;
  // Levels going from 0x3F to 0x3B give 0x04, and IRQ2's flag is set if its ISCR bit is 1.
  // irq_pins_ must be stored before Update, which samples it for level mode.
  const std::uint8_t falling = irq_pins_ & ~levels;
  irq_pins_ = levels;
  isr_ |= falling & iscr_;  // edge mode: a falling edge sets the flag
  Update();
}

void InterruptController::SetNmiPin(bool high) {
  const bool rising_edge_selected = (syscr_ & chip::kSyscrNmieg) != 0;
  // The new level has to differ from the old one and match the chosen edge: high for rising, low
  // for falling. Rewriting NMIEG alone therefore raises no NMI.
  if (high != nmi_pin_ && high == rising_edge_selected) nmi_pending_ = true;
  nmi_pin_ = high;
  Update();
}

void InterruptController::SetModuleRequest(int vector, bool enabled, bool requesting) {
  if (vector < 0 || vector >= chip::kVectorCount) return;
  const auto v = static_cast<std::size_t>(vector);
  module_enabled_[v] = enabled;
  // The counter moves on changes alone, so repeated reports of the same state do not skew it.
  // Pending relies on it to avoid scanning the vectors.
  if (module_requesting_[v] != requesting) module_requests_ += requesting ? 1 : -1;
  module_requesting_[v] = requesting;
  Update();
}

void InterruptController::Update() {
  // Because this runs after a write to ISR as well, clearing a level-mode flag has no lasting
  // effect while its pin is low.
  isr_ |= ~irq_pins_ & ~iscr_ & kIrqMask;  // level mode: set while the pin is low
  if (Pending()) cpu_.InterruptAttention();
  NotifyRequests();
}

std::uint64_t InterruptController::Requests() const {
  std::uint64_t r = nmi_pending_ ? 1ull << kNmiVector : 0;
  r |= static_cast<std::uint64_t>(isr_ & ier_ & kIrqMask) << chip::kFirstIrqVector;
  if (module_requests_ > 0) {
    for (std::size_t v = 0; v < module_requesting_.size(); ++v) {
      if (module_requesting_[v]) r |= 1ull << v;
    }
  }
  return r;
}

void InterruptController::SetRequestObserver(RequestObserver observer) {
  request_observer_ = std::move(observer);
  // Starts from the present requests, so the observer is first called at the next change and not
  // on registration.
  observed_requests_ = Requests();
}

void InterruptController::NotifyRequests() {
  if (!request_observer_) return;
  const std::uint64_t r = Requests();
  if (r == observed_requests_) return;
  observed_requests_ = r;
  request_observer_(r);
}

std::uint8_t InterruptController::Read8(Address address) {
  switch (address) {
    case chip::kSyscr: return syscr_;
    case chip::kIscr: return iscr_;
    case chip::kIer: return ier_;
    case chip::kIsr: isr_read_ones_ |= isr_; return isr_;
    case chip::kIpra: return ipra_;
    case chip::kIprb: return iprb_;
    default: return 0xFF;
  }
}

void InterruptController::Write8(Address address, std::uint8_t value) {
  switch (address) {
    case chip::kSyscr: syscr_ = value; break;
    case chip::kIscr: iscr_ = value & kIrqMask; break;
    case chip::kIer: ier_ = value & kIrqMask; break;
    case chip::kIsr: {
      // Clears the flags written as 0 that were also read as 1. If 0x05 was read and IRQ1 then
      // sets its flag, ISR is 0x07; writing 0x00 clears 0x05 and leaves 0x02, so the new request
      // is not lost.
      const std::uint8_t cleared = static_cast<std::uint8_t>(~value & isr_read_ones_);
      isr_ &= static_cast<std::uint8_t>(~cleared);
      isr_read_ones_ &= static_cast<std::uint8_t>(~cleared);
      break;
    }
    case chip::kIpra: ipra_ = value; break;
    case chip::kIprb: iprb_ = value; break;
    default: return;
  }
  // A changed enable, priority or mask mode can make a waiting request acceptable, so the CPU is
  // alerted again.
  Update();
}

// A vector that the priority table does not list has level 0.
int InterruptController::Level(int vector) const {
  for (const chip::PriorityFact& p : chip::kPriorities) {
    if (vector >= p.first_vector && vector <= p.last_vector) {
      const std::uint8_t ipr = p.ipr == 'A' ? ipra_ : iprb_;
      return (ipr >> p.bit) & 1;
    }
  }
  return 0;
}

int InterruptController::LowestAccepted(std::uint8_t ccr) const {
  const bool i = (ccr & Cpu::kFlagI) != 0;
  if (!i) return 0;
  // Level returns 0 or 1, so a threshold of 2 shuts out everything except NMI, which is handled
  // apart from levels.
  if (syscr_ & chip::kSyscrUe) return 2;
  return (ccr & Cpu::kFlagUI) ? 2 : 1;
}

bool InterruptController::Pending() const {
  return nmi_pending_ || (isr_ & ier_ & kIrqMask) != 0 || module_requests_ > 0;
}

InterruptLines::Accepted InterruptController::Accept(std::uint8_t ccr) {
  // NMI is taken before the CCR is looked at, so no mask holds it back. Its request ends here, and
  // the observer is told at once.
  if (nmi_pending_) {
    nmi_pending_ = false;
    NotifyRequests();
    return {kNmiVector, chip::kPinDecisionStates};
  }
  const int lowest = LowestAccepted(ccr);
  int best = kNoVector;
  int best_level = -1;
  const std::uint8_t irqs = isr_ & ier_ & kIrqMask;
  // Vectors in ascending order, so that within one level the lower vector wins.
  for (int v = chip::kFirstIrqVector; v < chip::kVectorCount; ++v) {
    const int n = v - chip::kFirstIrqVector;
    const bool requesting =
        n < chip::kIrqCount ? ((irqs >> n) & 1) != 0 : module_requesting_[static_cast<std::size_t>(v)];
    if (!requesting) continue;
    const int level = Level(v);
    // The strict comparison keeps the earlier vector on a tie: with 20 and 25 both at level 1, 20
    // wins, while a level 1 source at 25 beats a level 0 source at 20.
    if (level >= lowest && level > best_level) {
      best = v;
      best_level = level;
    }
  }
  if (best == kNoVector) return {};
  const bool pin = best < chip::kFirstIrqVector + chip::kIrqCount;
  return {best, pin ? chip::kPinDecisionStates : chip::kModuleDecisionStates};
}

std::uint8_t InterruptController::EntryMask() const {
  return (syscr_ & chip::kSyscrUe) ? Cpu::kFlagI : static_cast<std::uint8_t>(Cpu::kFlagI | Cpu::kFlagUI);
}

// Looks at enable bits rather than flags, since the question is whether a request could still
// arrive and pass the mask. An IRQ or module source that is enabled but masked by `ccr` does not
// count.
bool InterruptController::CanWake(std::uint8_t ccr) const {
  if (nmi_source_ || nmi_pending_) return true;
  const int lowest = LowestAccepted(ccr);
  for (int v = chip::kFirstIrqVector; v < chip::kVectorCount; ++v) {
    const int n = v - chip::kFirstIrqVector;
    const bool enabled = n < chip::kIrqCount ? ((ier_ >> n) & 1) != 0 : module_enabled_[static_cast<std::size_t>(v)];
    if (enabled && Level(v) >= lowest) return true;
  }
  return false;
}

}  // namespace zq::sim
