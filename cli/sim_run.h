#pragma once
// --sim: programs a simulated board in this process, then compares its flash with the image.

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "cli/events.h"
#include "cli/flash_run.h"

namespace zq::sim {
struct BoardOptions;
class Board;
}  // namespace zq::sim

namespace zq::cli {

struct SimRunOptions {
  // Keep the simulated board to wall time (the real speed of the line) instead of running flat out.
  bool realtime = false;
  // Where to write the simulated flash memory after the run (128 KiB); empty: nowhere.
  std::string dump_path;
  // --baud and --verify.
  RunOptions run;
  // What runs on the board once its flash matches the image (the board still in boot mode, the
  // writer program's last answers read); its outcome is the run's. None: nothing.
  std::function<BoardOutcome(sim::Board&)> then;
  // What follows a completed run whose flash matches the image, after its result (the monitor): it
  // gets the board reset into user mode, running what was programmed, and its status becomes the
  // run's.
  std::function<ExitCode(sim::Board& board)> after_programming;
};

// After a flashing run: the board reset into user mode (the RES pin, with the mode pins now set for
// user mode), so that the CPU runs what was programmed; the bytes the host had not read are gone
// and the host's end of the line is back at 9600 bit/s, 8N1.
void ResetIntoUserMode(sim::Board& board);

// Runs the three phases against a new simulated board in boot mode (erased flash) with the image
// already in the image buffer. After a completed run the whole flash must equal the image buffer
// (the image with 0xFF beyond it); a difference is a verify failure. Reports the result.
ExitCode RunOnSimulatedBoard(std::int32_t send_length, const SimRunOptions& options,
                             const sim::BoardOptions& board_options, Reporter& reporter,
                             const std::atomic<bool>& cancel);

// A line to the simulated board in user mode, held to wall time from now on as a real board's line
// is: for a terminal on the board's serial channel 1. With `reporter`, an error tells when the CPU has
// stopped on something it cannot run.
std::unique_ptr<link::SerialLine> MakeUserModeLine(sim::Board& board, Reporter* reporter = nullptr);

// An information about the simulated board's run (not a failure), as a note of board 0.
void ReportNote(Reporter& reporter, const std::string& message);

// The first flash address at which `flash` and `image` (both 128 KiB) differ, or -1.
std::int64_t FirstDifference(const std::uint8_t* flash, const std::uint8_t* image);

}  // namespace zq::cli
