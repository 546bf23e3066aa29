/*
 * Maps and connects each module as it is added, then passes resets, stop bits and pin changes on
 * in that order. ListenToPins registers only if a module added earlier declared a pin, so it comes
 * after Add.
 */
#include "sim/chip/device_list.h"

#include <cassert>

#include "sim/chip/chip_facts.h"
#include "sim/chip/ports.h"
#include "sim/cpu/bus.h"

namespace zq::sim {
namespace {

[[maybe_unused]] bool HasSource(int vector) {
  for (const chip::VectorFact& v : chip::kVectorSources) {
    if (v.vector == vector) return true;
  }
  return false;
}

}  // namespace

DeviceList::DeviceList(Bus& bus, Wiring wiring) : bus_(bus), wiring_(std::move(wiring)) {}

void DeviceList::Add(Peripheral& device) {
  Footprint footprint = device.Declare();
  for (const RegisterBlock& b : footprint.registers) bus_.MapDevice(b.base, b.size, &device, b.timing, b.contents);
  for ([[maybe_unused]] int vector : footprint.interrupts) assert(HasSource(vector));
  for (int pin : footprint.pins) {
    assert(Ports::Exists(pin));
    if (pin_readers_.empty()) pin_readers_.resize(static_cast<std::size_t>(Ports::kPinCount));
    pin_readers_[static_cast<std::size_t>(pin)].push_back(&device);
  }
  // A copy for this module, since direct_reads is bound to it; the callback refers to the list and
  // the module, so both must outlive it.
  Wiring wiring = wiring_;
  wiring.direct_reads = [this, &device](bool direct) { bus_.SetDirectReads(&device, direct); };
  device.Connect(wiring);
  entries_.push_back(Entry{&device, std::move(footprint)});
}

void DeviceList::ListenToPins(Ports& ports) {
  if (!pin_readers_.empty()) ports.AddListener(this);
}

void DeviceList::Reset(States now, ResetCause cause) {
  for (Entry& e : entries_) e.device->Reset(now, cause);
}

void DeviceList::SetModuleStop(States now, std::uint16_t bits) {
  for (Entry& e : entries_) {
    // A mask of 0 means no stop bit. With mask 0x0010, bits 0x0011 stop the module and 0x0001 let
    // it run.
    if (e.footprint.module_stop != 0) e.device->SetStopped(now, (bits & e.footprint.module_stop) != 0);
  }
}

void DeviceList::OnPin(int pin, PinLevel level, States at) {
  for (Peripheral* device : pin_readers_[static_cast<std::size_t>(pin)]) device->OnPin(pin, level, at);
}

}  // namespace zq::sim
