#include "sim/chip/ports.h"

#include "sim/chip/chip_facts.h"
#include "sim/chip/interrupt_controller.h"
#include "sim/cpu/bus.h"

namespace zq::sim {
namespace {

static_assert(std::size(chip::kPorts) == Ports::kPortCount);
constexpr int kInterruptGroup = Ports::kPortCount;  // the NMI and IRQ pins, as one more group of 8
constexpr std::uint8_t kInterruptPins = 0x7F;       // bit 0 NMI, bits 1-6 IRQ0-IRQ5

constexpr const char* kNmiName = "NMI";
constexpr const char* kIrqName = "IRQ";

int Group(int pin) { return pin / 8; }
int Bit(int pin) { return pin % 8; }

}  // namespace

Ports::Ports(InterruptController& interrupts)
    : interrupts_(interrupts), levels_(static_cast<std::size_t>(kPinCount), PinLevel::kFloating) {
  for (int pin = 0; pin < kPinCount; ++pin) levels_[static_cast<std::size_t>(pin)] = Compute(pin);
}

Footprint Ports::Declare() const {
  Footprint f;
  for (const chip::PortFact& p : chip::kPorts) {
    if (p.ddr != 0) f.registers.push_back({p.ddr, 1});
    if (p.pcr != 0) f.registers.push_back({p.pcr, 1});
    f.registers.push_back({p.dr, 1});
  }
  return f;
}

void Ports::Reset(States now, ResetCause) {
  for (int p = 0; p < kPortCount; ++p) {
    ddr_[p] = dr_[p] = pcr_[p] = 0;
    Update(p, now);
  }
}

bool Ports::Exists(int pin) {
  if (pin < 0 || pin >= kPinCount) return false;
  const std::uint8_t pins = Group(pin) == kInterruptGroup ? kInterruptPins : chip::kPorts[Group(pin)].pins;
  return ((pins >> Bit(pin)) & 1) != 0;
}

std::string Ports::Name(int pin) {
  if (!Exists(pin)) return {};
  if (pin == kNmiPin) return kNmiName;
  if (pin >= kFirstIrqPin) return kIrqName + std::to_string(pin - kFirstIrqPin);
  return std::string{'P', chip::kPorts[Group(pin)].name, '.', static_cast<char>('0' + Bit(pin))};
}

int Ports::Find(std::string_view name) {
  for (int pin = 0; pin < kPinCount; ++pin) {
    if (!Exists(pin)) continue;
    std::string n = Name(pin);
    if (name == n) return pin;
    if (pin < kNmiPin && name.size() == 3 && name[0] == 'P' && name[1] == n[1] && name[2] == n[3]) return pin;
  }
  return -1;
}

bool Ports::IsOutput(int pin) const { return pin < kNmiPin && ((ddr_[Group(pin)] >> Bit(pin)) & 1) != 0; }

bool Ports::Drive(int pin, bool high, States at) {
  if (!Exists(pin)) return true;
  const int g = Group(pin);
  const auto bit = static_cast<std::uint8_t>(1u << Bit(pin));
  outside_driven_[g] |= bit;
  outside_high_[g] = static_cast<std::uint8_t>(high ? outside_high_[g] | bit : outside_high_[g] & ~bit);
  Update(g, at);
  return !IsOutput(pin);
}

PinLevel Ports::Compute(int pin) const {
  const int g = Group(pin);
  const auto bit = static_cast<std::uint8_t>(1u << Bit(pin));
  auto level = [](bool high) { return high ? PinLevel::kHigh : PinLevel::kLow; };
  if (g < kPortCount && (ddr_[g] & bit)) return level(dr_[g] & bit);
  if (outside_driven_[g] & bit) return level(outside_high_[g] & bit);
  if (g == kInterruptGroup) return PinLevel::kHigh;  // the interrupt pins idle high
  if (pcr_[g] & bit) return PinLevel::kHigh;
  return PinLevel::kFloating;
}

void Ports::Update(int group, States at) {
  bool interrupt_pins_changed = false;
  for (int b = 0; b < 8; ++b) {
    const int pin = 8 * group + b;
    if (!Exists(pin)) continue;
    const PinLevel level = Compute(pin);
    PinLevel& was = levels_[static_cast<std::size_t>(pin)];
    if (level == was) continue;
    was = level;
    interrupt_pins_changed |= group == kInterruptGroup;
    for (PinListener* l : listeners_) l->OnPin(pin, level, at);
  }
  if (!interrupt_pins_changed) return;
  std::uint8_t irq = 0;
  for (int n = 0; n < 6; ++n) {
    if (Level(kFirstIrqPin + n) == PinLevel::kHigh) irq = static_cast<std::uint8_t>(irq | (1u << n));
  }
  interrupts_.SetNmiPin(Level(kNmiPin) == PinLevel::kHigh);
  interrupts_.SetIrqPins(irq);
}

std::uint8_t Ports::Read8(Address address) {
  for (int p = 0; p < kPortCount; ++p) {
    const chip::PortFact& f = chip::kPorts[p];
    if (address == f.ddr) return chip::kDdrReads;
    if (address == f.pcr) return pcr_[p];
    if (address != f.dr) continue;
    // Output bits from the latch, input bits from the pins, absent bits as 1.
    std::uint8_t value = static_cast<std::uint8_t>(~f.pins | (dr_[p] & ddr_[p]));
    for (int b = 0; b < 8; ++b) {
      const int pin = 8 * p + b;
      if (!Exists(pin) || IsOutput(pin)) continue;
      const PinLevel level = Level(pin);
      const bool high = level == PinLevel::kFloating ? chip::kFloatingInputReads : level == PinLevel::kHigh;
      if (high) value = static_cast<std::uint8_t>(value | (1u << b));
    }
    return value;
  }
  return 0xFF;
}

void Ports::Write8(Address address, std::uint8_t value) {
  for (int p = 0; p < kPortCount; ++p) {
    const chip::PortFact& f = chip::kPorts[p];
    if (address == f.ddr) {
      ddr_[p] = value & f.pins;
    } else if (address == f.pcr) {
      pcr_[p] = value & f.pins;
    } else if (address == f.dr) {
      dr_[p] = value & f.pins;
    } else {
      continue;
    }
    Update(p, now_);
    return;
  }
}

}  // namespace zq::sim
