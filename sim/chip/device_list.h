#pragma once
// The board's modules in one list: each is mapped on the bus and wired as its footprint says when
// it is added, and reset, told of module stop and of its pins' changes from the list. The order of
// the list is the order of mapping (after the underlays), of reset, and of dispatch.

#include <cstdint>
#include <vector>

#include "sim/chip/peripheral.h"
#include "sim/chip/pins.h"
#include "sim/cpu/device.h"

namespace zq::sim {

class Bus;
class Ports;

class DeviceList : private PinListener {
 public:
  // Every module added is connected to `wiring`.
  DeviceList(Bus& bus, Wiring wiring);
  DeviceList(const DeviceList&) = delete;
  DeviceList& operator=(const DeviceList&) = delete;

  // Maps the module's registers (over what is mapped already: underlays come first) and connects it.
  void Add(Peripheral& device);
  // From now on the modules are told of the changes of their footprints' pins on `ports`.
  void ListenToPins(Ports& ports);

  void Reset(States now, ResetCause cause);
  // MSTCRH:MSTCRL changed to `bits` at `now`.
  void SetModuleStop(States now, std::uint16_t bits);

  struct Entry {
    Peripheral* device;
    Footprint footprint;
  };
  const std::vector<Entry>& entries() const { return entries_; }

 private:
  void OnPin(int pin, PinLevel level, States at) override;

  Bus& bus_;
  Wiring wiring_;
  std::vector<Entry> entries_;
  std::vector<std::vector<Peripheral*>> pin_readers_;  // by pin number
};

}  // namespace zq::sim
