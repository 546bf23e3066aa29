#pragma once
// The contract between the board and each on-chip module it models. A module says where it sits on
// the chip (its Footprint: register blocks, interrupt sources, pins, module stop bit, all from
// chip_facts.h); the board maps and wires it by that, and walks its one list of modules (DeviceList)
// to reset them, to find the next event and to dispatch it. A new module is its own files, its rows
// in chip_facts.h and one line in the board.

#include <cstdint>
#include <functional>
#include <vector>

#include "sim/chip/module_request.h"
#include "sim/chip/pins.h"
#include "sim/cpu/device.h"

namespace zq::sim {

class Ports;

// Registers at `base`, `size` bytes, charged by `timing`. `contents`, if given, holds the bytes as
// a normal read sees them (the flash array), for reads without side effects.
struct RegisterBlock {
  Address base = 0;
  std::uint32_t size = 0;
  AreaTiming timing = AreaTiming::kModule8Bit;
  const std::uint8_t* contents = nullptr;
};

struct Footprint {
  std::vector<RegisterBlock> registers;
  // The vectors it requests, each with a row in chip::kVectorSources.
  std::vector<int> interrupts;
  // The pins (Ports pin numbers) it is told of (Peripheral::OnPin) when their level changes.
  std::vector<int> pins;
  // Its bit in MSTCRH:MSTCRL (chip_facts.h), 0 for none: the board passes it on (SetStopped).
  std::uint16_t module_stop = 0;
  // The blocks lie under the other modules' (the I/O areas of the modules not modelled): mapped
  // first, and the others' blocks may cover them.
  bool underlay = false;
};

// What the board gives every module.
struct Wiring {
  // A register access brought the next event forward: the board ends the CPU's run by then.
  std::function<void(States)> wake;
  // The interrupt controller's end for the module's requests, by vector.
  ModuleRequest::Sink request;
  // A feature software selects that the model does not have (one "not modelled" line per text).
  std::function<void(const char* text)> notice;
  // The pins, for a module that reads or drives those of its footprint.
  Ports* ports = nullptr;
  // The CPU may read the module's blocks with contents straight from them (true: the reads have no
  // side effects now), or must read them through the module (false, as after mapping).
  std::function<void(bool direct)> direct_reads;
};

class Peripheral : public Device {
 public:
  virtual Footprint Declare() const = 0;
  // Called once, when the board adds the module; a module that needs none of it keeps this default.
  virtual void Connect(const Wiring& /*wiring*/) {}
  // Module stop: the module's clock is cut (`stopped`) or runs again, from `now`.
  virtual void SetStopped(States /*now*/, bool /*stopped*/) {}
  // A pin of the footprint changed to `level` at `at`.
  virtual void OnPin(int /*pin*/, PinLevel /*level*/, States /*at*/) {}
};

}  // namespace zq::sim
