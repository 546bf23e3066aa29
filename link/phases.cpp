// The boot handshake, the loader transfer and the flash contents transfer as steps of a run, and
// the phase functions that run one step on a port handle with a RunUi.
//
// Every exchange writes and then waits for its answer before it writes again (the extended writer's
// first stage alone takes its loader bytes a window ahead of their echoes, each still checked in
// order), so a fault stops the step at the first exchange that is not answered as expected and
// nothing further goes on the line.
#include <algorithm>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "image/image_buffer.h"
#include "link/extended.h"
#include "link/loader.h"
#include "link/messages.h"
#include "link/phases.h"
#include "link/steps.h"

namespace zq::link {
namespace steps {
namespace {

void SendByte(PortHandle port, std::uint8_t byte) { SendBytes(port, &byte, 1); }

// After a one-byte exchange was answered with `wrong` instead of `expected`: when the expected byte
// follows at once, `wrong` came early, a doubled answer to an earlier exchange, and the observer is
// told so before the step fails. The answer of a byte exchange follows within a few byte times and
// an adapter's latency.
void TellIfEarly(Context& c, Step step, std::uint8_t wrong, std::uint8_t expected) {
  const int wait_ms = (LineTimeUs(3, PortBitRate(c.port)) + 999) / 1000 + kAdapterLatencyMs;
  const std::optional<std::uint8_t> next = ReceiveWaitingByte(c.port, wait_ms);
  if (next && *next == expected) c.observer.StrayByte(step, wrong);
}

// Takes one answer and checks it: fails with `timeout` when none came, with `wrong` + the byte in
// hex + "]" when another byte came.
StepOutcome Expect(Context& c, Step step, std::uint8_t expected, std::string_view timeout, std::string_view wrong) {
  const std::optional<std::uint8_t> answer = ReceiveByte(c.port);
  if (!answer) return Failure(std::string(timeout));
  if (*answer != expected) {
    TellIfEarly(c, step, *answer, expected);
    return Failure(text::WithByte(wrong, *answer));
  }
  return Ok();
}

// Sends one byte; true when the same byte came back as the answer.
bool Echoed(Context& c, std::uint8_t byte) {
  SendByte(c.port, byte);
  const std::optional<std::uint8_t> echo = ReceiveByte(c.port);
  if (echo && *echo != byte) TellIfEarly(c, Step::kLoader, *echo, byte);
  return echo && *echo == byte;
}

}  // namespace

StepOutcome Ok() { return {}; }

StepOutcome Failure(std::string message, StepResult result) { return {result, std::move(message), std::nullopt}; }

StepOutcome BlockCodeFailure(std::uint8_t answer) { return {StepResult::kFailed, text::BlockCode(answer), answer}; }

std::int32_t BoundedSendLength(std::int32_t send_length, std::size_t image_size) {
  if (send_length <= 0) return 0;
  const auto whole_blocks = static_cast<std::int32_t>(image_size / kBlockSize * kBlockSize);
  return std::min(image::SendLength(std::min(send_length, static_cast<std::int32_t>(image::kImageSize))), whole_blocks);
}

StepOutcome Handshake(Context& c) {
  for (int i = 0; i < kBitRateRunLength; ++i) SendByte(c.port, kBitRateByte);
  StepOutcome outcome = Expect(c, Step::kHandshake, kBitRateByte, text::kHandshakeTimeout00, text::kHandshakeError00);
  if (!outcome.ok()) return outcome;
  SendByte(c.port, kConfirmRequest);
  return Expect(c, Step::kHandshake, kConfirmAnswer, text::kHandshakeTimeoutAA, text::kHandshakeErrorAA);
}

StepOutcome Loader(Context& c, const LoaderBytes& loader, std::size_t window) {
  if (!Echoed(c, static_cast<std::uint8_t>(kLoaderSize >> 8))) return Failure(std::string(text::kEchoSizeHigh));
  if (!Echoed(c, static_cast<std::uint8_t>(kLoaderSize & 0xFF))) return Failure(std::string(text::kEchoSizeLow));
  window = std::max<std::size_t>(window, 1);
  std::size_t sent = 0;  // loader bytes written so far
  for (std::size_t k = 0; k < loader.size(); ++k) {
    // Up to `window` bytes from the one whose echo comes next are on their way.
    const std::size_t ahead = std::min(loader.size(), k + window);
    if (ahead > sent) {
      SendBytes(c.port, loader.data() + sent, ahead - sent);
      sent = ahead;
    }
    const std::optional<std::uint8_t> echo = ReceiveByte(c.port);
    if (!echo || *echo != loader[k]) {
      // With bytes sent ahead, the next byte is the next echo, which tells nothing about this one.
      if (echo && window == 1) TellIfEarly(c, Step::kLoader, *echo, loader[k]);
      return Failure(text::EchoLoaderByte(static_cast<int>(k)));
    }
    if (c.observer.CancelRequested()) return Failure(std::string(text::kLoaderCanceled), StepResult::kCanceled);
    c.observer.ProcessMessages();
  }
  StepOutcome outcome = Expect(c, Step::kLoader, kEraseAck, text::kEraseAckTimeout, text::kEraseAckInvalid);
  if (!outcome.ok()) return outcome;
  outcome = Expect(c, Step::kLoader, kWriterStartA, text::kWriterATimeout, text::kWriterAInvalid);
  if (!outcome.ok()) return outcome;
  return Expect(c, Step::kLoader, kWriterReady, text::kWriterGTimeout, text::kWriterGInvalid);
}

// A byte that comes while the frame is still on its way cannot be its answer on a line that runs at
// its rate: it is an earlier frame's, and this frame's own answer follows it. When no second byte
// follows, the first was this frame's answer after all, from a board that answers faster than the
// line carries a frame (a simulator run unpaced); its answers cannot be told by their time, so
// `look_early` turns off for the rest of the run and the look before each frame remains.
std::optional<std::uint8_t> StrayBefore(Context& c, Step step) {
  const std::optional<std::uint8_t> stray = ReceiveWaitingByte(c.port, 0);
  if (stray) c.observer.StrayByte(step, *stray);
  return stray;
}

StepOutcome TakeFrameAnswer(Context& c, bool& look_early, const FrameTiming& timing, std::uint8_t& answer) {
  const int rate = PortBitRate(c.port);
  if (look_early) {
    const int window_us = EarlyAnswerWindowUs(rate, timing.frame_bytes);
    if (const std::optional<std::uint8_t> early = ReceiveSoonAfterSendByte(c.port, window_us)) {
      if (ReceiveWaitingByte(c.port, ExtraAnswerWaitMs(rate, timing.frame_bytes, timing.usual_ms))) {
        c.observer.StrayByte(Step::kContents, *early);
        return BlockCodeFailure(*early);
      }
      look_early = false;
      answer = *early;
      return Ok();
    }
  }
  // A frame whose programming may take longer than the port's answer time-out gets the time it needs.
  const int wait_ms = AnswerWaitMs(rate, timing.frame_bytes, timing.worst_ms);
  const std::optional<std::uint8_t> byte =
      wait_ms > kAnswerTimeoutMs ? ReceiveWaitingByte(c.port, wait_ms) : ReceiveByte(c.port);
  if (!byte) return Failure(std::string(text::kBlockTimeout));
  answer = *byte;
  return Ok();
}

StepOutcome FrameAnswer(Context& c, bool& look_early) {
  std::uint8_t answer = 0;
  StepOutcome outcome = TakeFrameAnswer(c, look_early, FrameTiming{}, answer);
  if (outcome.ok() && answer != kWriterReady) return BlockCodeFailure(answer);
  return outcome;
}

StepOutcome NoLateAnswer(Context& c, int wait_ms) {
  const std::optional<std::uint8_t> stray = ReceiveWaitingByte(c.port, wait_ms);
  if (stray && *stray != kWriterTimedOut) {
    c.observer.StrayByte(Step::kContents, *stray);
    return BlockCodeFailure(*stray);
  }
  return Ok();
}

StepOutcome Contents(Context& c, std::int32_t send_length) {
  const std::int32_t length = BoundedSendLength(send_length, c.image.size());
  const std::int32_t step = length / 10;
  std::int32_t threshold = step;
  c.observer.Progress(Step::kContents, 0);
  int percent = 10;
  std::int32_t offset = 0;
  bool look_early = true;
  while (offset < length && !c.observer.CancelRequested()) {
    if (const std::optional<std::uint8_t> stray = StrayBefore(c, Step::kContents)) return BlockCodeFailure(*stray);
    // The frame as command, length and data.
    SendByte(c.port, kWriteCommand);
    SendByte(c.port, kFrameLength);
    SendBytes(c.port, c.image.data() + offset, kBlockSize);
    StepOutcome outcome = FrameAnswer(c, look_early);
    if (!outcome.ok()) return outcome;
    offset += kBlockSize;
    if (offset > threshold) {
      c.observer.Progress(Step::kContents, percent);
      percent += 10;
      threshold += step;
    }
    c.observer.ProcessMessages();
  }
  if (c.observer.CancelRequested()) return Failure(std::string(text::kContentsCanceled), StepResult::kCanceled);
  // One answer more than frames sent: the answer taken for the last block belonged to an earlier
  // one, so the last block is not confirmed. Its own answer comes at the latest once the frame has
  // arrived and the writer has programmed it. The writer's time-out code instead says that it has
  // answered every frame and waited for another.
  if (length > 0) return NoLateAnswer(c, LateAnswerWaitMs(PortBitRate(c.port)));
  return Ok();
}

}  // namespace steps

namespace {

// What a phase function's step tells its RunUi: the failure as the one error box (the progress
// window hidden first after a cancel), the contents' percentages as the progress text, the window
// shown when the contents transfer starts.
class RunUiObserver final : public RunObserver {
 public:
  explicit RunUiObserver(RunUi& ui) : ui_(ui) {}
  void Progress(Step /*step*/, int percent) override {
    ui_.SetProgressText(text::Progress(percent));
    if (percent == 0) ui_.ShowProgress();
  }
  void StrayByte(Step /*step*/, std::uint8_t byte) override { ui_.ExtraAnswer(byte); }
  void Failed(const RunError& error) override {
    if (error.outcome.result == StepResult::kCanceled) ui_.HideProgress();
    ui_.ShowError(error.outcome.message);
  }
  void ProcessMessages() override { ui_.ProcessMessages(); }
  bool CancelRequested() override { return ui_.CancelRequested(); }

 private:
  RunUi& ui_;
};

// Runs one step on `port` with the image buffer; a failure shows its message and closes the port.
template <typename StepFunction>
StepOutcome RunPhase(PortHandle port, RunUi& ui, Step step, StepFunction&& function) {
  RunUiObserver observer(ui);
  steps::Context context{port, observer, image::ImageBuffer()};
  StepOutcome outcome = function(context);
  if (!outcome.ok()) {
    observer.Failed({step, outcome});
    ClosePort(port);
  }
  return outcome;
}

int ResultOf(const StepOutcome& outcome) { return outcome.ok() ? 1 : -1; }

}  // namespace

int BootHandshake(PortHandle port, RunUi& ui) {
  return ResultOf(RunPhase(port, ui, Step::kHandshake, [](steps::Context& c) { return steps::Handshake(c); }));
}

int SendLoader(PortHandle port, RunUi& ui) {
  return ResultOf(RunPhase(port, ui, Step::kLoader, [](steps::Context& c) { return steps::Loader(c, LoaderImage()); }));
}

int SendContents(PortHandle port, std::int32_t send_length, RunUi& ui) {
  return ResultOf(
      RunPhase(port, ui, Step::kContents, [&](steps::Context& c) { return steps::Contents(c, send_length); }));
}

}  // namespace zq::link
