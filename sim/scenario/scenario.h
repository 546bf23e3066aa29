#pragma once
// A scenario: steps that drive the board's pins and serial lines and check what the firmware does,
// run in order in simulated time. Times are CPU states of the board's clock (the loader converts
// the file's durations with the clock the board runs at).

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "sim/chip/pin_drives.h"
#include "sim/cpu/device.h"

namespace zq::sim::scenario {

// The serial channel a step reads or writes.
enum class Channel { kSci1, kSci0 };
std::string_view ChannelName(Channel channel);  // "SCI1", "SCI0"

struct Step {
  enum class Kind {
    kWaitSerial,    // wait until `text` has arrived on `channel` (after what earlier waits matched)
    kWriteSerial,   // send `text` on `channel` at the rate and format the firmware has set
    kSetPin,        // the outside world drives `pin` at `level`
    kSetAnalog,     // the outside world puts `analog` (a voltage or a code) on the analogue input `pin`
    kDelay,         // let `duration` pass
    kWaitPin,       // wait until `pin` is at `level`
    kExpectPin,     // `pin` is at `level` now
    kExpectPeriod,  // the next `edges` edges of `pin` are `period` apart per cycle, within `tolerance`
    kReset,         // the RES pin: the chip resets and the firmware starts again
    kExpectMemory,  // the bytes from `address` are `bytes`
    // Not a step of a file: the firmware runs until it ends for good or the scenario's time is up
    // (the command line's fail texts with nothing to wait for).
    kRunToEnd,
  };
  Kind kind = Kind::kDelay;
  int line = 0;        // the line of the file the step starts on (1-based; 0: not from a file)
  std::string source;  // the step as written, for messages ("wait-serial: "ready"")
  std::string text;    // wait-serial, write-serial
  Channel channel = Channel::kSci1;
  std::optional<States> timeout;           // a waiting step's own limit; without one the scenario's applies
  int pin = -1;                            // a Ports pin number
  char level = '1';                        // '0', '1' (set-pin), or 'z' (floating: wait-pin, expect-pin)
  States duration = 0;                     // delay
  States period = 0;                       // expect-period
  double tolerance = 0.01;                 // expect-period: a fraction of the period ...
  std::optional<States> tolerance_states;  // ... or a time, when given as one
  int edges = 3;                           // expect-period: edges to see, 3 or more
  Address address = 0;                     // expect-memory
  std::vector<std::uint8_t> bytes;         // expect-memory
  PinDrive analog;                         // set-analog: its kind and value
};

// The step's name as the file writes it ("wait-serial"; "run" for kRunToEnd).
std::string_view KindName(Step::Kind kind);

// The time limit of the whole scenario when it gives none (and of the command line's checks).
inline constexpr double kDefaultTimeoutSeconds = 30.0;

struct Scenario {
  std::string name;
  States timeout = 0;  // from the start of the first step
  std::vector<Step> steps;
  // Texts that fail the run at once when they arrive on SCI1.
  std::vector<std::string> fail_texts;
};

// The value readers the loader and the command line share. Each returns none for a text that is
// not one.
// A duration: a number with its unit s, ms, us or ns ("500ms", "1.5s"), in states of `clock_hz`.
std::optional<States> ParseDuration(std::string_view text, double clock_hz);
// A tolerance: a percentage ("1%", "0.5 %") as a fraction, or none (a time is read by ParseDuration).
std::optional<double> ParsePercent(std::string_view text);
// An address: hexadecimal with 0x ("0xFFEF20"), or decimal; below 2^24.
std::optional<Address> ParseAddress(std::string_view text);
// Bytes in hexadecimal, separated by spaces or commas ("01 02", "0x1f,0x20").
std::optional<std::vector<std::uint8_t>> ParseBytes(std::string_view text);

}  // namespace zq::sim::scenario
