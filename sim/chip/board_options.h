#pragma once
// What a board is made with: its clock, the boot program's and the flash memory's behaviour, faults
// on the serial line and the host's USB adapter, how strictly the bus treats unmapped accesses and
// the A/D converter's reference voltage;
// and the host UART's character format. The devices that take a part of these include this file,
// not the board.

#include <cstdint>
#include <vector>

#include "sim/cpu/device.h"

namespace zq::sim {

// Cells of the flash memory that do not program with one pulse.
struct FlashBitFault {
  Address address = 0;  // flash address, 0x000000-0x01FFFF
  int bit = 0;          // 0 (least significant) to 7
  int pulses = 2;       // pulses it needs before it reads 0; 0 or less: it never programs
};
struct FlashFaults {
  std::vector<FlashBitFault> bits;
  // Every bit of the flash memory needs this many pulses (1 = the default physics).
  int pulses_per_bit = 1;
  // No bit ever programs (a chip whose programming voltage is missing).
  bool nothing_programs = false;
};

// Which way a byte travels on the serial line.
enum class Direction { kToChip, kToHost };

// A fault on the serial line. `index` counts the bytes that travel in `direction` since the board
// was made, starting at 0. In boot mode the chip's bytes are the boot program's answers, in this order:
// 0x00 (index 0), 0xAA (1), the two size echoes (2, 3), the echo of program byte k (4 + k), the
// erase report (4 + size); the downloaded program's own bytes follow.
struct LineFault {
  enum class Kind {
    kDelay,      // the byte leaves `delay_ms` later than it would (the bytes behind it queue up)
    kDrop,       // this one byte never reaches the other end
    kReplace,    // the other end receives `value` instead
    kNoise,      // the data bits are flipped by `value` and, with `break_stop_bit`, the stop bit too
    kDuplicate,  // the byte arrives twice
    kSilence,    // this byte and every later one in this direction never arrive (a cut line)
  };
  Direction direction = Direction::kToHost;
  std::uint64_t index = 0;
  Kind kind = Kind::kDrop;
  std::uint8_t value = 0;
  double delay_ms = 0.0;
  bool break_stop_bit = false;
};

struct BootOptions {
  // Where the downloaded program is stored and started. The area must end below kBootAreaEnd.
  Address load_address = 0xFFF300;
  // Time the erase of the whole flash memory takes before the 0xAA report.
  double erase_ms = 60.0;
  // The erase fails: the boot program answers 0xFF instead of 0xAA and stops.
  bool erase_fails = false;
};
// The downloaded program must end below this address (the writer program's variables start here).
inline constexpr Address kBootAreaEnd = 0xFFF700;

// The flash procedure checker's limits, in CPU states (the writer program counts its waits in
// states): the defaults let the documented programming procedure pass with margin and catch
// a pulse left on, a pulse cut short, a missing setup or hold time.
struct FlashTiming {
  States min_swe_to_write = 16;      // SWE set -> first program latch write
  States min_psu_to_p = 800;         // PSU set -> P set
  States min_pulse = 2160;           // P set -> P clear (shortest pulse the writer uses: 150 x 16)
  States max_pulse = 8800;           // longest pulse the writer uses: 500 x 16, plus margin
  States min_p_to_psu_clear = 80;    // P clear -> PSU clear
  States min_psu_clear_to_pv = 80;   // PSU clear -> PV set
  States min_pv_to_dummy = 64;       // PV set -> first dummy write
  States min_dummy_to_read = 32;     // dummy write -> verify read
  States min_pv_clear_to_next = 32;  // PV clear -> next latch write
};

struct BoardOptions {
  double clock_hz = 16'000'000.0;
  BootOptions boot;
  FlashFaults flash_faults;
  FlashTiming flash_timing;
  std::vector<LineFault> line_faults;
  // The host's USB-serial adapter holds the chip's bytes until this many ms have passed since the
  // oldest one it holds, or until it holds a full USB packet (62 bytes); 0: no adapter.
  double adapter_latency_ms = 0.0;
  // An access to an unmapped address (or a module this chip does not have) stops the CPU after the
  // instruction that made it, with the log line as the reason.
  bool strict_bus = false;
  // The A/D converter's reference voltage (AVref): an input at it converts to full scale. The
  // board's choice, not the chip's.
  double analog_reference_volts = 3.3;
};

// The character format of the host's UART (the chip's is set by its SMR).
struct HostLineFormat {
  int data_bits = 8;  // 5 to 8
  bool parity = false;
  bool odd_parity = false;
  int stop_bits = 1;  // 1 or 2
};

}  // namespace zq::sim
