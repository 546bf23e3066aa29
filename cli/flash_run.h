#pragma once
// One programming run on the command line: the load into the image buffer, then for each board the
// port and the three phases in their order, each board on its own thread when there are several.

#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

#include "cli/board_ui.h"
#include "cli/events.h"
#include "cli/options.h"
#include "link/port.h"

namespace zq::cli {

struct LoadOutcome {
  ExitCode code = ExitCode::kSuccess;
  std::int32_t image_length = -1;
  std::int32_t send_length = 0;
};

// Loads `path` into the image buffer: `Format::kAuto` picks the load as the desktop program does
// (raw binary when the upper-cased path contains ".BIN", else S-records). Reports the load, or the
// failure ("Error reading " + path, after "File Size too big!" for an oversized binary).
LoadOutcome LoadImageFile(const std::string& path, Format format, Reporter& reporter);

struct BoardOutcome {
  ExitCode code = ExitCode::kSuccess;
  std::string message;  // "Programing completed." or the failure's one message
};

// Opens `port` through `opener` (wrapped so that bytes are counted), sets it up and runs the boot
// handshake, the loader transfer and the contents transfer of `send_length` bytes. The port is
// closed exactly once: by the phase that fails, or here after success. A phase that fails while the
// cancel flag is set counts as cancelled when it is one of the two phases that test the flag.
BoardOutcome RunBoard(const std::string& port, const link::PortOpener& opener,
                      std::int32_t send_length, BoardUi& ui);

struct BoardTarget {
  std::string port;
  link::PortOpener opener;
};

// Programs every target with the image already in the image buffer: one board on this thread,
// several on one thread each. Reports each board's result and, for several, a summary. Returns
// the worst outcome. One board's failure does not stop the others.
ExitCode RunBoards(const std::vector<BoardTarget>& targets, std::int32_t send_length, Reporter& reporter,
                   const std::atomic<bool>& cancel);

// Reports the end of a board's run.
void ReportResult(Reporter& reporter, int board, const std::string& port, const BoardOutcome& outcome);

}  // namespace zq::cli
