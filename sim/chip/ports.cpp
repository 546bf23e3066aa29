/*
 * Resolves what drives each pin and turns level changes into listener calls. Register writes,
 * module outputs and outside drives change only bit masks, kept per group of eight pins. Update
 * then recomputes the group through Compute, stores each level that differs and reports it. Level
 * and reads of input bits use these stored levels, so code that changes a mask must call Update
 * afterwards.
 */
#include "sim/chip/ports.h"

#include "sim/chip/chip_facts.h"
#include "sim/cpu/bus.h"

namespace zq::sim {
namespace {

static_assert(std::size(chip::kPorts) == Ports::kPortCount);
constexpr int kNmiGroup = Ports::kPortCount;  // the NMI pin, as one more group of 8
constexpr std::uint8_t kNmiGroupPins = 0x01;

constexpr const char* kNmiName = "NMI";

int Group(int pin) { return pin / 8; }
int Bit(int pin) { return pin % 8; }

}  // namespace

Ports::Ports()
    : levels_(static_cast<std::size_t>(kPinCount), PinLevel::kFloating),
      analog_(static_cast<std::size_t>(kPinCount), -1) {
  // Stores the starting levels directly, so that the first Update reports real changes only.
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
    // The outside masks are left alone, so Update can find an outside level showing on a pin that
    // was an output until now.
    ddr_[p] = dr_[p] = pcr_[p] = module_driven_[p] = module_high_[p] = 0;
    Update(p, now);
  }
}

bool Ports::Exists(int pin) {
  if (pin < 0 || pin >= kPinCount) return false;
  // The NMI group has no row in the port table, so its mask must be chosen before the table is
  // indexed.
  const std::uint8_t pins = Group(pin) == kNmiGroup ? kNmiGroupPins : chip::kPorts[Group(pin)].pins;
  return ((pins >> Bit(pin)) & 1) != 0;
}

std::string Ports::Name(int pin) {
  if (!Exists(pin)) return {};
  if (pin == kNmiPin) return kNmiName;
  return std::string{'P', chip::kPorts[Group(pin)].name, '.', static_cast<char>('0' + Bit(pin))};
}

int Ports::PinOf(char port, int bit) {
  for (int p = 0; p < kPortCount; ++p) {
    if (chip::kPorts[p].name == port && Exists(8 * p + bit)) return 8 * p + bit;
  }
  return -1;
}

int Ports::Shared(std::string_view function) {
  for (const chip::SharedPinFact& f : chip::kSharedPins) {
    if (function == f.function) return PinOf(f.port, f.bit);
  }
  return -1;
}

std::string Ports::Functions(int pin) {
  std::string functions;
  for (const chip::SharedPinFact& f : chip::kSharedPins) {
    if (PinOf(f.port, f.bit) != pin) continue;
    if (!functions.empty()) functions += '/';
    functions += f.function;
  }
  return functions;
}

int Ports::Find(std::string_view name) {
  // Function names are tried first, then pin names.
  if (const int shared = Shared(name); shared >= 0) return shared;
  for (int pin = 0; pin < kPinCount; ++pin) {
    if (!Exists(pin)) continue;
    std::string n = Name(pin);
    if (name == n) return pin;
    // The short form leaves out the dot: "P42" matches "P4.2" through characters 1 and 3.
    if (pin < kNmiPin && name.size() == 3 && name[0] == 'P' && name[1] == n[1] && name[2] == n[3]) return pin;
  }
  return -1;
}

bool Ports::IsOutput(int pin) const {
  return pin < kNmiPin && (((ddr_[Group(pin)] | module_driven_[Group(pin)]) >> Bit(pin)) & 1) != 0;
}

void Ports::DriveFromModule(int pin, bool driven, bool high, States at) {
  if (!Exists(pin) || pin >= kNmiPin) return;
  const int g = Group(pin);
  const auto bit = static_cast<std::uint8_t>(1u << Bit(pin));
  module_driven_[g] = static_cast<std::uint8_t>(driven ? module_driven_[g] | bit : module_driven_[g] & ~bit);
  module_high_[g] = static_cast<std::uint8_t>(high ? module_high_[g] | bit : module_high_[g] & ~bit);
  Update(g, at);
}

void Ports::DriveAnalog(int pin, double volts) {
  // A negative entry means that no voltage is set, so negative input is clamped to 0 to stay
  // distinct from it.
  if (Exists(pin)) analog_[static_cast<std::size_t>(pin)] = volts < 0 ? 0 : volts;
}

double Ports::Analog(int pin, double reference) const {
  const double volts = analog_[static_cast<std::size_t>(pin)];
  if (volts >= 0) return volts;
  return Level(pin) == PinLevel::kHigh ? reference : 0.0;
}

bool Ports::Drive(int pin, bool high, States at) {
  if (!Exists(pin)) return true;
  // A digital drive cancels an earlier voltage; otherwise Analog would go on returning it.
  analog_[static_cast<std::size_t>(pin)] = -1;
  const int g = Group(pin);
  const auto bit = static_cast<std::uint8_t>(1u << Bit(pin));
  outside_driven_[g] |= bit;
  outside_high_[g] = static_cast<std::uint8_t>(high ? outside_high_[g] | bit : outside_high_[g] & ~bit);
  Update(g, at);
  return !IsOutput(pin);
}

// The order of the tests is the priority of the drivers. The group check must come before the
// module and DDR masks are read, because those arrays have no entry for the NMI group, while the
// outside masks do.
PinLevel Ports::Compute(int pin) const {
  const int g = Group(pin);
  const auto bit = static_cast<std::uint8_t>(1u << Bit(pin));
  auto level = [](bool high) { return high ? PinLevel::kHigh : PinLevel::kLow; };
  if (g < kPortCount && (module_driven_[g] & bit)) return level(module_high_[g] & bit);
  if (g < kPortCount && (ddr_[g] & bit)) return level(dr_[g] & bit);
  if (outside_driven_[g] & bit) return level(outside_high_[g] & bit);
  if (g == kNmiGroup) return PinLevel::kHigh;  // the NMI pin idles high
  if (pcr_[g] & bit) return PinLevel::kHigh;
  return PinLevel::kFloating;
}

void Ports::Update(int group, States at) {
  for (int b = 0; b < 8; ++b) {
    const int pin = 8 * group + b;
    if (!Exists(pin)) continue;
    const PinLevel level = Compute(pin);
    PinLevel& was = levels_[static_cast<std::size_t>(pin)];
    if (level == was) continue;
    // Stored before the listeners are called, so a listener that asks for Level already gets the
    // new one.
    was = level;
    for (PinListener* l : listeners_) l->OnPin(pin, level, at);
  }
}

std::uint8_t Ports::Read8(Address address) {
  for (int p = 0; p < kPortCount; ++p) {
    const chip::PortFact& f = chip::kPorts[p];
    if (address == f.ddr) return chip::kDdrReads;
    if (address == f.pcr) return pcr_[p];
    if (address != f.dr) continue;
    // Output bits from the latch, input bits and modules' outputs from the pins, absent bits as 1.
    std::uint8_t value = static_cast<std::uint8_t>(~f.pins | (dr_[p] & ddr_[p] & ~module_driven_[p]));
    for (int b = 0; b < 8; ++b) {
      const int pin = 8 * p + b;
      // Bits already taken from the latch are skipped. With all eight pins present, DDR 0x0F, DR
      // 0x05, no module outputs and the upper four pins high, the latch gives 0x05 and the pins
      // add 0xF0, so the read returns 0xF5.
      if (!Exists(pin) || (((ddr_[p] & ~module_driven_[p]) >> b) & 1)) continue;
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
      // Bits without a pin are dropped, so the masks only hold bits of existing pins.
      ddr_[p] = value & f.pins;
    } else if (address == f.pcr) {
      pcr_[p] = value & f.pins;
    } else if (address == f.dr) {
      dr_[p] = value & f.pins;
    } else {
      continue;
    }
    // Level changes carry the time last given to Reset or Advance.
    Update(p, now_);
    return;
  }
}

}  // namespace zq::sim
