#pragma once
// The command line of zq5826-flash.

#include <cstdint>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "cli/exit_codes.h"
#include "image/image_load.h"
#include "link/extended.h"

namespace zq::cli {

// How FILE is read: auto (the format table's rules on its absolute path), or a format named.
using Format = image::ImageFormat;
enum class OutputMode { kAuto, kQuiet, kJson };

struct Options {
  std::string file;
  std::vector<std::string> ports;
  Format format = Format::kAuto;
  bool sim = false;
  bool sim_realtime = false;
  double sim_adapter_latency_ms = 0.0;  // the simulated board's USB-serial adapter
  std::string sim_dump;
  std::string scenario;  // --scenario: run this scenario on the programmed simulated board
  std::string junit;     // --junit: the scenario's JUnit report
  OutputMode output = OutputMode::kAuto;
  bool list_ports = false;
  int baud = 0;                                    // --baud: switch to this rate after the loader (0: stay at 9600)
  bool verify = false;                             // --verify: read back a checksum of everything sent
  std::int32_t frame_size = link::kMaxFrameBytes;  // --frame-size: image bytes per bulk frame
  bool strict = false;  // --strict: S-records checked in full (checksums, counts, end record)
  // The serial monitor: after programming (--monitor) or alone (--monitor-only).
  bool monitor = false;
  bool monitor_only = false;
  int monitor_baud = 9600;
  bool monitor_raw = false;
  std::string monitor_log;
  std::string monitor_until;
  std::optional<double> monitor_timeout_s;
};

struct ParseOutcome {
  // Set when the run should go on; otherwise the program ends with `code` (0 after --help or
  // --version, the usage code after an error, whose text has gone to `err`).
  std::optional<Options> options;
  ExitCode code = ExitCode::kSuccess;
};

ParseOutcome ParseCommandLine(int argc, const char* const* argv, std::ostream& out, std::ostream& err);

}  // namespace zq::cli
