#pragma once
// One programming run on the command line: the load into the image buffer, then for each board the
// port and the three phases in their order, each board on its own thread when there are several.

#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "cli/board_ui.h"
#include "cli/events.h"
#include "cli/options.h"
#include "image/image_load.h"
#include "image/load_options.h"
#include "link/extended.h"
#include "link/port.h"

namespace zq::cli {

struct LoadOutcome {
  ExitCode code = ExitCode::kSuccess;
  std::int32_t image_length = -1;
  std::int32_t send_length = 0;
  std::string message;  // on failure: the one message (also reported as an error event)
};

// Loads `path` into the image buffer in `format` (kAuto: the format table's rules on the absolute
// path, as the desktop program applies them to the full path its open dialog returns). `strict`
// checks S-records in full. Reports the load, or the failure: "Error reading " + path (after "File
// Size too big!" for an oversized binary) with a reason line. While the file is read, `cancel` is
// tested between pieces of it, so that even a line without end can be stopped; a stopped load ends
// with the cancel code.
LoadOutcome LoadImageFile(const std::string& path, Format format, Reporter& reporter, const std::atomic<bool>& cancel,
                          bool strict = false);

// The reason line for a failed load of a file read in `format`, or empty when there is nothing to add.
std::string LoadReason(const image::LoadReport& report, image::ImageFormat format);
// The reason line for a port that could not be opened, or empty.
std::string PortOpenReason(link::PortOpenError error);

struct BoardOutcome {
  BoardOutcome() = default;
  BoardOutcome(ExitCode c, std::string m, int rate = 0, std::string v = {})
      : code(c), message(std::move(m)), bit_rate(rate), verify(std::move(v)) {}
  ExitCode code = ExitCode::kSuccess;
  std::string message;           // "Programing completed." or the failure's one message
  int bit_rate = 0;              // the rate the contents went at, when --baud changed it
  std::string verify;            // after --verify: "ok" or "differs"
  std::int32_t frame_bytes = 0;  // the extended writer's bulk frame size, else 0
};

// What the extended writer program adds to a run; with neither, the run is the default one.
struct RunOptions {
  int baud = 0;
  bool verify = false;
  std::int32_t frame_bytes = link::kMaxFrameBytes;  // --frame-size: image bytes per bulk frame
  bool Extended() const { return baud > 0 || verify; }
};

// One run (link::Run) on `port` opened through `opener`: the boot handshake, the loader transfer,
// with `run` the rate change, the contents transfer of `send_length` bytes and with `run` the
// verify; `ui` shows its events. The port is closed exactly once, by the run; with `kept_line`, a
// run that succeeded hands its port over there instead, still open (for the monitor).
// `open_error`, when given, is where the opener leaves why an open failed (for the reason line).
BoardOutcome RunBoard(const std::string& port, const link::PortOpener& opener, std::int32_t send_length, BoardUi& ui,
                      const link::PortOpenError* open_error = nullptr, const RunOptions& run = {},
                      std::unique_ptr<link::SerialLine>* kept_line = nullptr);

struct BoardTarget {
  std::string port;
  link::PortOpener opener;
  // Where `opener` leaves why an open failed; null when it does not tell.
  std::shared_ptr<link::PortOpenError> open_error = nullptr;
  // A note about the port's adapter (link/adapter_hint.h) that is shown before the board's run.
  std::optional<std::string> hint = std::nullopt;
};

// A target on the native serial port `port`, whose failed open says why, with the hint about its
// USB adapter when there is one.
BoardTarget NativeTarget(const std::string& port);

// Programs every target with the image already in the image buffer: one board on this thread,
// several on one thread each. A target's hint is a note of its board before the run. Reports each
// board's result and, for several, a summary. Returns the worst outcome. One board's failure does
// not stop the others. With `kept_lines`, it gets one entry per target: the port of each board that
// was programmed, still open, and null for the others.
ExitCode RunBoards(const std::vector<BoardTarget>& targets, std::int32_t send_length, Reporter& reporter,
                   const std::atomic<bool>& cancel, const RunOptions& run = {},
                   std::vector<std::unique_ptr<link::SerialLine>>* kept_lines = nullptr);

// Reports the end of a board's run.
void ReportResult(Reporter& reporter, int board, const std::string& port, const BoardOutcome& outcome);

}  // namespace zq::cli
