#pragma once
// The scenario file, in YAML:
//
//   name: button toggles the LED        # required
//   timeout: 5s                         # optional, the whole scenario's limit (default 30 s)
//   fail-text: ["panic", "assert"]      # optional, texts on SCI1 that fail the run at once
//   steps:                              # required, run in order
//     - wait-serial: "ready"            # or {text, channel: sci0|sci1, timeout}
//     - write-serial: "hello\r"         # or {text, channel}
//     - set-pin: {pin: P8.0, value: 0}
//     - set-analog: {pin: AN0, value: 1.65V}
//     - delay: 20ms
//     - wait-pin: {pin: P4.0, value: 1, timeout: 100ms}
//     - expect-pin: {pin: P4.0, value: 1}
//     - expect-period: {pin: P4.0, period: 100ms, tolerance: 1%, edges: 10, timeout: 2s}
//     - reset: {}
//     - expect-memory: {address: 0xFFEF20, bytes: "01 02"}
//
// Durations are numbers with a unit attached (s, ms, us, ns); pins as the stimulus file names them
// (P4.0, NMI, IRQ0-IRQ5, AN0-AN7, any case); values 0 or 1 (wait-pin and expect-pin also z,
// floating); set-analog's a voltage (1.65V) or, for a pin named ANn, a code 0-1023. A key
// or a step the format does not have, a missing key and a value that is not one are refused with
// the line they stand on.

#include <optional>
#include <string>
#include <string_view>

#include "sim/scenario/scenario.h"

namespace zq::sim::scenario {

struct LoadResult {
  std::optional<Scenario> scenario;
  std::string error;  // "line N: ...", or empty
};

// Reads a scenario from YAML text; durations become states of `clock_hz`.
LoadResult ParseScenario(std::string_view text, double clock_hz);
// The same from a file; an unreadable file's error names it.
LoadResult LoadScenarioFile(const std::string& path, double clock_hz);

}  // namespace zq::sim::scenario
