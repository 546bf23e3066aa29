/*
 * Turns bus faults, accesses to registers not modelled and feature notices into text lines, one
 * per address or notice text. OnFault and OnNotModelled share one set of addresses, so an address
 * logged by either is not logged again. Under the strict bus OnFault only records the stop text
 * and ends the run; StopIfStrict, called once the CPU has run, turns that text into the stop.
 */
#include "sim/chip/bus_log.h"

#include <cstdio>

#include "sim/chip/io_registers.h"
#include "sim/cpu/cpu.h"

namespace zq::sim {
namespace {

// The lines: what was touched, then "<size> <read|write> at pc 0x......".
constexpr const char* kUnmappedAccess = "unmapped address 0x%06X: %s";
constexpr const char* kAbsentModuleAccess = "unmapped address 0x%06X (%s of the %s, which this chip does not have): %s";
constexpr const char* kReadOnlyAccess = "read-only address 0x%06X: %s";
constexpr const char* kNotModelledAccess = "not modelled: 0x%06X (%s of the %s): %s";
constexpr const char* kAccessDetail = "%s %s at pc 0x%06X";
constexpr const char* kStrictBusStop = "strict bus: %s";
constexpr const char* kNotModelledFeature = "not modelled: %s";

}  // namespace

std::string BusLog::Detail(unsigned size, bool write) const {
  char text[64];
  std::snprintf(text, sizeof text, kAccessDetail, size == 2 ? "word" : "byte", write ? "write" : "read",
                static_cast<unsigned>(cpu_.InstructionAddress()));
  return text;
}

template <typename... Args>
void BusLog::Log(const char* format, Args... args) {
  // Longer text is cut at 255 characters; string arguments must come as C strings, since they go
  // straight to snprintf.
  char text[256];
  std::snprintf(text, sizeof text, format, args...);
  lines_.emplace_back(text);
}

// Logged once per address; with strict_bus the first one stops the CPU after its instruction.
void BusLog::OnFault(Bus& bus, const Bus::Fault& f) {
  const bool first = logged_.insert(f.address).second;
  // A repeated address goes on under the strict bus: it adds no line but must still stop the CPU.
  if (!first && !strict_bus_) return;
  const bool write = f.kind != Bus::Fault::Kind::kUnmappedRead;
  const std::string detail = Detail(f.size, write);
  const chip::RegisterFact* row = IoRegisters::Find(f.address);
  char text[256];
  if (f.kind == Bus::Fault::Kind::kReadOnlyWrite) {
    std::snprintf(text, sizeof text, kReadOnlyAccess, static_cast<unsigned>(f.address), detail.c_str());
  } else if (row != nullptr) {
    std::snprintf(text, sizeof text, kAbsentModuleAccess, static_cast<unsigned>(f.address), row->name,
                  chip::FactOf(row->module).name, detail.c_str());
  } else {
    std::snprintf(text, sizeof text, kUnmappedAccess, static_cast<unsigned>(f.address), detail.c_str());
  }
  if (first) lines_.emplace_back(text);
  // The first fault since the last StopIfStrict gives the stop text; a later one leaves it.
  if (strict_bus_ && strict_stop_.empty()) {
    strict_stop_ = text;
    bus.EndRunBy(0);
  }
}

void BusLog::OnNotModelled(Address address, unsigned size, bool write, const chip::RegisterFact& row) {
  if (!logged_.insert(address).second) return;
  Log(kNotModelledAccess, address, row.name, chip::FactOf(row.module).name, Detail(size, write).c_str());
}

void BusLog::Notice(const char* text) {
  if (noticed_.insert(text).second) Log(kNotModelledFeature, text);
}

void BusLog::StopIfStrict(Cpu& cpu) {
  if (strict_stop_.empty()) return;
  char text[300];
  std::snprintf(text, sizeof text, kStrictBusStop, strict_stop_.c_str());
  // Cleared even when the CPU has stopped already, so an old fault cannot stop a later run.
  strict_stop_.clear();
  if (cpu.state() != Cpu::State::kStopped) cpu.Stop(text);
}

}  // namespace zq::sim
