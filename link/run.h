#pragma once
// One programming run: open the port, set it up, boot handshake, loader transfer, [bit-rate change],
// [second stage download], contents transfer, [verify], close. The run owns the port from its open to its close and
// tells one observer what happens, as events with numbers (steps, planned and sent bytes, percentages, stray bytes, the
// failure and its answer byte); every front end makes its own texts from them.
//
// A step that fails has its one failure reported (the front end shows its box, which returns when
// dismissed), and the port is closed right after it; nothing further goes on the line. After a run
// that succeeded the port stays open until Close() or the end of the Run, so that a front end can
// show its completion box first.
//
// When the observer's cancel flag can be set at any moment (RunObserver::CancelWhileWaiting), every
// wait of a step on the line (for an answer, an echo, a byte that should not come) looks at it at
// least every kCancelPollMs. A cancel that arrives while the run waits or works (Ctrl-C on the
// command line) ends the wait at once and the step with its cancel message; nothing further goes on
// the line. A cancel that the message pump handled (the progress window's Cancel, in a pump
// between two exchanges) is left to the steps' own tests of the flag, which stop where a run stops for
// it. The handshake does not look at the flag. Once the flag is set the run never ends in success.

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>

#include "link/extended.h"
#include "link/port.h"

namespace zq::link {

// kSecondStage: the extended writer's first stage takes its second stage, which programs the
// contents and reads them back.
enum class Step { kOpen, kHandshake, kLoader, kRateChange, kSecondStage, kContents, kVerify };

enum class StepResult {
  kOk,
  kFailed,    // no answer, a wrong answer, the port would not open or take a setting
  kCanceled,  // the cancel flag stopped the step (or the wait it was in)
  kMismatch,  // the verify found the flash memory different from the image
};

// How a step (and a run: its last step) ended. `answer_byte` is the board's byte that the message
// shows as its code ("Code=x"), when it shows one.
struct StepOutcome {
  StepResult result = StepResult::kOk;
  std::string message;
  std::optional<std::uint8_t> answer_byte;
  bool ok() const { return result == StepResult::kOk; }
};

struct RunError {
  Step step = Step::kOpen;
  StepOutcome outcome;
  // The port was found gone during the step (an adapter unplugged): the outcome keeps the step's
  // own message (a time-out), and a front end may say why beside it.
  bool port_lost = false;
};

// How often, at least, a wait of a step on the line looks at the cancel flag.
inline constexpr int kCancelPollMs = 100;

// What a step is planned to send: bytes on the line, and for the contents the image bytes that its
// frames carry (blank blocks that the extended writer skips are in neither).
struct StepPlan {
  std::int64_t line_bytes = 0;
  std::int64_t image_bytes = 0;
};

// The events of a run, in the order they happen. All run on the run's thread; every one but
// Failed has nothing to do by default.
class RunObserver {
 public:
  virtual ~RunObserver() = default;
  virtual void StepBegun(Step /*step*/, const StepPlan& /*plan*/) {}
  // After Failed for a step that failed, after the port has closed.
  virtual void StepEnded(Step /*step*/, StepResult /*result*/) {}
  // Bytes the host has written in the step so far.
  virtual void BytesSent(Step /*step*/, std::int64_t /*sent_in_step*/) {}
  // The contents transfer's share sent, in steps of ten (0 when it starts).
  virtual void Progress(Step /*step*/, int /*percent*/) {}
  // A byte that answers nothing the step asked for (a doubled or early answer, a byte while the
  // board switches its rate); the step's failure follows.
  virtual void StrayByte(Step /*step*/, std::uint8_t /*byte*/) {}
  // The bit-rate change succeeded: the contents go at `rate` (the board makes `board_rate`).
  virtual void RateChanged(int /*rate*/, double /*board_rate*/) {}
  // The verify found the flash memory equal to the image.
  virtual void Verified() {}
  // The run's one failure (the error box); returns when dismissed. The port closes after it.
  virtual void Failed(const RunError& error) = 0;
  // Handles waiting window messages once (the progress window's Cancel may run here).
  virtual void ProcessMessages() {}
  virtual bool CancelRequested() { return false; }
  // True when the cancel flag can be set while the run waits on the line (a signal handler sets it,
  // as Ctrl-C does on the command line): the run's waits then look at it at least every
  // kCancelPollMs. A flag that only the message pump sets (the desktop program's Cancel) cannot
  // change during a wait, and the waits stay the port's own.
  virtual bool CancelWhileWaiting() { return false; }
};

// What a run asks of the board. With a bit rate or the verify the extended writer program is sent
// instead of the default one.
struct RunOptions {
  int bit_rate = 0;  // 0: the contents go at the handshake's 9600 bit/s
  bool verify = false;
  // The most image bytes in one bulk frame of the extended writer: a multiple of 32 from 32 to
  // kMaxFrameBytes (other values are brought into that range).
  std::int32_t frame_bytes = kMaxFrameBytes;
  bool Extended() const { return bit_rate > 0 || verify; }
};

// A frame size brought into 32..kMaxFrameBytes as a multiple of 32.
std::int32_t BoundedFrameBytes(std::int32_t frame_bytes);

// The bytes each step plans to send for `send_length` bytes of `image` (brought into the image's
// range in whole blocks) with `options`.
struct RunPlan {
  std::int32_t send_length = 0;
  std::int32_t frame_bytes = 0;  // the bulk frames' most image bytes (0: the default writer)
  StepPlan handshake, loader, rate_change, second_stage, contents, verify;
};
RunPlan PlanRun(std::span<const std::uint8_t> image, std::int32_t send_length, const RunOptions& options);

class Run {
 public:
  // `observer` and `image` outlive the run.
  Run(RunObserver& observer, std::span<const std::uint8_t> image, std::int32_t send_length, RunOptions options = {});
  ~Run();
  Run(const Run&) = delete;
  Run& operator=(const Run&) = delete;

  // Opens `port_name` through `opener` and runs the steps in order up to the first that fails.
  // Returns the outcome of the last step run; after a failure the port is closed already.
  RunError Execute(const std::string& port_name, const PortOpener& opener);
  // Closes the port if it is still open (a run that succeeded).
  void Close();
  // Hands the port of a run that succeeded over to the caller instead of closing it (a terminal
  // that goes on talking to the board), as the line was opened, at the rate the run left it; null
  // when it is closed already.
  std::unique_ptr<SerialLine> TakeLine();
  bool PortOpen() const { return line_ != nullptr; }
  const RunPlan& plan() const { return plan_; }

 private:
  class Watch;
  class CountingLine;
  bool Perform(Step step, const StepPlan& plan, RunError& error);
  StepOutcome RunStep(Step step);

  RunObserver& observer_;
  std::unique_ptr<Watch> watch_;
  std::span<const std::uint8_t> image_;
  RunOptions options_;
  RunPlan plan_;
  std::unique_ptr<SerialLine> line_;
  CountingLine* counter_ = nullptr;
};

}  // namespace zq::link
