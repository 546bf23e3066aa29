#pragma once
// The contract between the simulated bus and the peripherals of the chip.
//
// Time is counted in CPU states from the last power-on. The bus charges every access by the
// memory area it touches and tells a device the current time before it touches it, so a device
// always sees register accesses at the state at which they happen.

#include <cstdint>
#include <limits>

namespace zq::sim {

using Address = std::uint32_t;  // 24-bit address space of advanced mode
using States = std::uint64_t;   // CPU states since power-on
inline constexpr States kNever = std::numeric_limits<States>::max();
inline constexpr Address kAddressMask = 0xFFFFFF;

// How the bus charges accesses to an area.
enum class AreaTiming {
  kOnChipMemory,  // on-chip RAM and flash: 2 states for a byte or word access
  kModule8Bit,    // on-chip register modules on the 8-bit bus: 3 states a byte, 6 states a word
};

// What brought the chip into reset.
enum class ResetCause {
  kPowerOn,
  kWatchdog,  // an overflow of the watchdog timer in watchdog mode
};

// Something that changes state by itself at times of its own: the board's scheduler asks each for
// its next event and brings it up to date when that has come.
class Clocked {
 public:
  virtual ~Clocked() = default;

  // Brings the own state up to `now` (bytes shifted, counters ticked). For a device, also called by
  // the bus before every access to it.
  virtual void Advance(States now) = 0;
  // The earliest time at which the state changes by itself, or kNever.
  virtual States NextEvent() const { return kNever; }
};

// A memory-mapped peripheral (or the flash memory).
class Device : public Clocked {
 public:
  // Chip reset at `now`: registers and state to their initial values. A device without state that
  // a reset touches keeps this default.
  virtual void Reset(States /*now*/, ResetCause /*cause*/) {}

  virtual std::uint8_t Read8(Address address) = 0;
  virtual void Write8(Address address, std::uint8_t value) = 0;
  // Word accesses default to two byte accesses, high byte first at the even address. A device with
  // word-only registers (the watchdog) overrides these.
  virtual std::uint16_t Read16(Address address) {
    const std::uint8_t hi = Read8(address);
    return static_cast<std::uint16_t>((hi << 8) | Read8(address + 1));
  }
  virtual void Write16(Address address, std::uint16_t value) {
    Write8(address, static_cast<std::uint8_t>(value >> 8));
    Write8(address + 1, static_cast<std::uint8_t>(value));
  }
};

}  // namespace zq::sim
