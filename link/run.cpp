// One programming run: the order of the steps, the port's life, and the bytes each step plans and
// sends.
#include "link/run.h"

#include <algorithm>
#include <string>
#include <utility>

#include "link/extended.h"
#include "link/forwarding_line.h"
#include "link/loader.h"
#include "link/messages.h"
#include "link/phases.h"
#include "link/step_info.h"
#include "link/steps.h"

namespace zq::link {
namespace {

// Bytes the host sends in the fixed steps: the bit-rate run and 0x55; the size and the loader
// image; for the rate change the change and the report at the new rate.
constexpr std::int64_t kHandshakeBytes = kBitRateRunLength + 1;
constexpr std::int64_t kLoaderBytes = 2 + static_cast<std::int64_t>(kLoaderSize);
constexpr std::int64_t kRateChangeBytes = 2 * kFrameLength;

}  // namespace

// The observer as the run's steps see it. It tells a cancel that the message pump handled (the
// progress window's Cancel, pressed in a pump between two exchanges: the steps act on it where they
// test the flag) from one that arrived any other way (Ctrl-C, at any moment), which ends a wait.
class Run::Watch final : public RunObserver {
 public:
  explicit Watch(RunObserver& inner) : inner_(inner) {}
  void StepBegun(Step step, const StepPlan& plan) override { inner_.StepBegun(step, plan); }
  void StepEnded(Step step, StepResult result) override { inner_.StepEnded(step, result); }
  void BytesSent(Step step, std::int64_t sent_in_step) override { inner_.BytesSent(step, sent_in_step); }
  void Progress(Step step, int percent) override { inner_.Progress(step, percent); }
  void StrayByte(Step step, std::uint8_t byte) override { inner_.StrayByte(step, byte); }
  void RateChanged(int rate, double board_rate) override { inner_.RateChanged(rate, board_rate); }
  void Verified() override { inner_.Verified(); }
  void Failed(const RunError& error) override { inner_.Failed(error); }
  void ProcessMessages() override {
    const bool before = inner_.CancelRequested();
    inner_.ProcessMessages();
    if (!before && inner_.CancelRequested()) pumped_ = true;
  }
  bool CancelWhileWaiting() override { return inner_.CancelWhileWaiting(); }
  bool CancelRequested() override {
    const bool set = inner_.CancelRequested();
    if (!set) pumped_ = false;  // cleared (the desktop program clears it before the loader)
    return set;
  }
  // The flag is set, and not by the message pump.
  bool CancelArrived() { return CancelRequested() && !pumped_; }

 private:
  RunObserver& inner_;
  bool pumped_ = false;  // the flag was set inside a message pump and has not been cleared since
};

// The run's port: counts the bytes written and tells the observer, per step; when a cancel can come
// during a wait, waits in slices of at most kCancelPollMs and ends the wait when it comes (not in the
// handshake); ends a wait when the port is found gone. Once a wait has ended so, the line stays
// stopped: nothing more is written and every wait ends at once.
class Run::CountingLine final : public ForwardingLine {
 public:
  CountingLine(std::unique_ptr<SerialLine> inner, Watch& watch)
      : ForwardingLine(std::move(inner)), watch_(watch), sliced_(watch.CancelWhileWaiting()) {}
  void Send(const std::uint8_t* bytes, std::size_t n) override {
    if (Stopped()) return;
    ForwardingLine::Send(bytes, n);
    sent_ += static_cast<std::int64_t>(n);
    watch_.BytesSent(step_, sent_);
  }
  std::optional<std::uint8_t> Receive() override {
    if (!sliced_) return Stopped() ? std::nullopt : ForwardingLine::Receive();
    return Within(kAnswerTimeoutMs);
  }
  std::optional<std::uint8_t> ReceiveWaiting(int wait_ms) override {
    if (!sliced_) return Stopped() ? std::nullopt : ForwardingLine::ReceiveWaiting(wait_ms);
    return Within(wait_ms);
  }
  // The window counts from the end of the last Send, so each slice asks for a longer one.
  std::optional<std::uint8_t> ReceiveSoonAfterSend(int wait_us) override {
    if (!sliced_) return Stopped() ? std::nullopt : ForwardingLine::ReceiveSoonAfterSend(wait_us);
    constexpr int kSliceUs = kCancelPollMs * 1000;
    int until = 0;
    do {
      if (Stopped()) return std::nullopt;
      until = wait_us - until > kSliceUs ? until + kSliceUs : wait_us;
      if (const std::optional<std::uint8_t> byte = ForwardingLine::ReceiveSoonAfterSend(until)) return byte;
    } while (until < wait_us);
    return std::nullopt;
  }
  void StartStep(Step step) {
    step_ = step;
    sent_ = 0;
  }
  bool Canceled() const { return canceled_; }

 private:
  // A byte within `wait_ms`, in slices; none when none came or the wait was stopped.
  std::optional<std::uint8_t> Within(int wait_ms) {
    int left = std::max(wait_ms, 0);
    for (;;) {
      if (Stopped()) return std::nullopt;
      const int slice = std::min(left, kCancelPollMs);
      if (const std::optional<std::uint8_t> byte = ForwardingLine::ReceiveWaiting(slice)) return byte;
      left -= slice;
      if (left <= 0) return std::nullopt;
    }
  }
  // The boot handshake does not look at the cancel flag. A cancel after the port was lost changes
  // nothing.
  bool Stopped() {
    if (canceled_ || Lost()) return true;
    if (step_ != Step::kHandshake && watch_.CancelArrived()) canceled_ = true;
    return canceled_;
  }

  Watch& watch_;
  const bool sliced_;  // a cancel can come during a wait
  Step step_ = Step::kOpen;
  std::int64_t sent_ = 0;
  bool canceled_ = false;
};

std::int32_t BoundedFrameBytes(std::int32_t frame_bytes) {
  return std::clamp(frame_bytes / kBlockSize * kBlockSize, kBlockSize, kMaxFrameBytes);
}

RunPlan PlanRun(std::span<const std::uint8_t> image, std::int32_t send_length, const RunOptions& options) {
  RunPlan plan;
  plan.send_length = steps::BoundedSendLength(send_length, image.size());
  plan.handshake.line_bytes = kHandshakeBytes;
  plan.loader.line_bytes = kLoaderBytes;
  if (options.bit_rate > 0) plan.rate_change.line_bytes = kRateChangeBytes;
  if (options.Extended()) {
    plan.frame_bytes = BoundedFrameBytes(options.frame_bytes);
    plan.second_stage.line_bytes = steps::SecondStageLineBytes();
    plan.contents = steps::BulkPlan(image, plan.send_length, plan.frame_bytes);
  } else {
    plan.contents.line_bytes = plan.send_length / kBlockSize * kFrameLength;
    plan.contents.image_bytes = plan.send_length;
  }
  if (options.verify) plan.verify.line_bytes = steps::VerifyLineBytes();
  return plan;
}

Run::Run(RunObserver& observer, std::span<const std::uint8_t> image, std::int32_t send_length, RunOptions options)
    : observer_(observer),
      watch_(std::make_unique<Watch>(observer)),
      image_(image),
      options_(options),
      plan_(PlanRun(image, send_length, options)) {}

Run::~Run() { Close(); }

void Run::Close() {
  // counter_ points into the object that line_ owns, so it is cleared before that object goes.
  counter_ = nullptr;
  line_.reset();
}

std::unique_ptr<SerialLine> Run::TakeLine() {
  if (counter_ == nullptr) return nullptr;
  std::unique_ptr<SerialLine> line = counter_->TakeInner();
  Close();
  return line;
}

StepOutcome Run::RunStep(Step step) {
  steps::Context context{line_.get(), *watch_, image_};
  switch (step) {
    case Step::kHandshake: return steps::Handshake(context);
    case Step::kLoader:
      // The first stage goes a window of bytes ahead of its echoes; the default writer byte by byte.
      if (options_.Extended()) return steps::Loader(context, ExtendedLoaderImage(), kLoaderWindow);
      return steps::Loader(context, LoaderImage());
    case Step::kRateChange: {
      double board_rate = 0;
      StepOutcome outcome = steps::ChangeRate(context, options_.bit_rate, board_rate);
      if (outcome.ok()) observer_.RateChanged(options_.bit_rate, board_rate);
      return outcome;
    }
    case Step::kSecondStage: return steps::SecondStage(context, options_.bit_rate == 0);
    case Step::kContents:
      if (options_.Extended())
        return steps::BulkContents(context, plan_.send_length, plan_.frame_bytes, options_.verify);
      return steps::Contents(context, plan_.send_length);
    case Step::kVerify: {
      StepOutcome outcome = steps::Verify(context, plan_.send_length);
      if (outcome.ok()) observer_.Verified();
      return outcome;
    }
    case Step::kOpen: break;
  }
  return steps::Ok();
}

bool Run::Perform(Step step, const StepPlan& plan, RunError& error) {
  observer_.StepBegun(step, plan);
  counter_->StartStep(step);
  error = {step, RunStep(step)};
  // A cancel that ended a wait, or that came after the step's last test of the flag: the step's
  // result (a time-out, a success) is not what happened. A port found gone ends the step with its
  // time-out, even when the wait that found it expected nothing (the look for a late answer).
  const bool lost = counter_->Lost();
  if (counter_->Canceled() || (error.outcome.ok() && !lost && step != Step::kHandshake && watch_->CancelArrived())) {
    error.outcome = steps::Failure(std::string(InfoOf(step).canceled), StepResult::kCanceled);
  } else if (lost) {
    error.port_lost = true;
    if (error.outcome.ok()) error.outcome = steps::Failure(std::string(InfoOf(step).no_answer));
  }
  if (!error.outcome.ok()) {
    observer_.Failed(error);
    Close();
  }
  observer_.StepEnded(step, error.outcome.result);
  return error.outcome.ok();
}

RunError Run::Execute(const std::string& port_name, const PortOpener& opener) {
  Close();
  RunError error{Step::kOpen, steps::Ok()};
  observer_.StepBegun(Step::kOpen, {});
  std::unique_ptr<SerialLine> opened = opener ? opener(port_name) : nullptr;
  if (!opened) {
    error.outcome = steps::Failure(std::string(text::kErrorOpening) + port_name);
    observer_.Failed(error);
    observer_.StepEnded(Step::kOpen, error.outcome.result);
    return error;
  }
  auto counter = std::make_unique<CountingLine>(std::move(opened), *watch_);
  counter_ = counter.get();
  line_ = std::move(counter);
  line_->Setup();
  observer_.StepEnded(Step::kOpen, StepResult::kOk);

  for (const StepInfo& info : Steps()) {
    if (info.in_run(options_) && !Perform(info.step, plan_.*info.plan, error)) return error;
  }
  return error;
}

}  // namespace zq::link
