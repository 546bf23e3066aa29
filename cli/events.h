#pragma once
// What a run tells its user, as events. The reporters turn them into terminal, plain, quiet or JSON
// output; the run itself never prints.

#include <cstdint>
#include <string>

#include "cli/exit_codes.h"
#include "link/run.h"

namespace zq::cli {

// The display's phases are the run's steps that are phases (link::StepInfo::phase): the handshake,
// the loader transfer and the contents transfer.
using Phase = link::Step;

struct Event {
  enum class Kind {
    kLoaded,      // the file is in the image buffer: file, image_length, send_length
    kPhaseStart,  // board, phase, total (bytes the host sends in it), frame_bytes (contents)
    kPhaseEnd,    // board, phase, ok
    kProgress,    // board, phase, percent (steps of ten), bytes, total
    kTick,        // board, phase, percent, bytes, total, rate, seconds_left (for a live display;
                  // in the contents phase bytes, total and rate count image bytes, not frame bytes)
    kError,       // board (or -1 for the run as a whole), message: a failure's one message, reason
    kNote,        // board (or -1), message: an information that is not a failure (sim compare)
    kResult,      // board, code, message: how the board's run ended
    kSummary,     // code (the worst), boards, failed: after several boards
  };
  Kind kind = Kind::kNote;
  int board = -1;
  std::string port;
  Phase phase = Phase::kHandshake;
  int percent = 0;
  std::int64_t bytes = 0;
  std::int64_t total = 0;
  double rate = 0.0;         // bytes per second sent in the phase so far
  double seconds_left = -1;  // estimate; negative while unknown
  bool ok = true;
  ExitCode code = ExitCode::kSuccess;
  std::string message;
  std::string reason;    // kError: one more line that says why, or empty
  int answer_byte = -1;  // kError: the board's answer byte that the message shows as its code, or -1
  std::string file;
  std::int32_t image_length = 0;
  std::int32_t send_length = 0;
  int boards = 0;
  int failed = 0;
  int bit_rate = 0;    // kResult: the contents' bit rate when it was changed, else 0
  std::string verify;  // kResult: "ok" or "differs" after --verify, else empty
  // The extended writer's bulk frame size (image bytes per frame); 0 for the default writer. Set on
  // the contents phase's events and on kResult.
  std::int32_t frame_bytes = 0;
};

// Receives the events of a run. Implementations are safe to call from several board threads.
class Reporter {
 public:
  virtual ~Reporter() = default;
  virtual void Report(const Event& event) = 0;
  // Called once after the last event (a terminal display moves below its status lines).
  virtual void Finish() {}
};

}  // namespace zq::cli
