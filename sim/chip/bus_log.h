#pragma once
// The board's bus log: the first access to each unmapped address, to each register of a module that
// is not modelled and to a read-only address, with the access size, read or write and the PC; and
// one "not modelled: ..." line for each feature software selects that the model does not have. With
// `strict_bus` an unmapped access also stops the CPU after its instruction.

#include <string>
#include <unordered_set>
#include <vector>

#include "sim/chip/chip_facts.h"
#include "sim/cpu/bus.h"
#include "sim/cpu/device.h"

namespace zq::sim {

class Cpu;

class BusLog {
 public:
  BusLog(const Cpu& cpu, bool strict_bus) : cpu_(cpu), strict_bus_(strict_bus) {}

  // An unmapped access or a write to a read-only area, as the bus reports it.
  void OnFault(Bus& bus, const Bus::Fault& fault);
  // An access to a register of a module that is not modelled (`row`).
  void OnNotModelled(Address address, unsigned size, bool write, const chip::RegisterFact& row);
  // A feature software selected that is not modelled.
  void Notice(const char* text);
  // After the CPU ran: stops it when the strict bus found an unmapped access.
  void StopIfStrict(Cpu& cpu);

  const std::vector<std::string>& lines() const { return lines_; }

 private:
  std::string Detail(unsigned size, bool write) const;
  template <typename... Args>
  void Log(const char* format, Args... args);

  const Cpu& cpu_;
  bool strict_bus_;
  std::vector<std::string> lines_;
  std::unordered_set<Address> logged_;       // addresses with a line
  std::unordered_set<std::string> noticed_;  // features not modelled that have a line
  std::string strict_stop_;                  // the access that stops the CPU after its instruction
};

}  // namespace zq::sim
