// One programming run: the order of the steps, the port's life, and the bytes each step plans and
// sends.
#include "link/run.h"

#include <algorithm>
#include <utility>

#include "link/extended.h"
#include "link/forwarding_line.h"
#include "link/loader.h"
#include "link/messages.h"
#include "link/phases.h"
#include "link/steps.h"

namespace zq::link {
namespace {

// Bytes the host sends in the fixed steps: the bit-rate run and 0x55; the size and the loader
// image; for the rate change the change and the report at the new rate.
constexpr std::int64_t kHandshakeBytes = kBitRateRunLength + 1;
constexpr std::int64_t kLoaderBytes = 2 + static_cast<std::int64_t>(kLoaderSize);
constexpr std::int64_t kRateChangeBytes = 2 * kFrameLength;

}  // namespace

// The run's port: counts the bytes written and tells the observer, per step.
class Run::CountingLine final : public ForwardingLine {
 public:
  CountingLine(std::unique_ptr<SerialLine> inner, RunObserver& observer)
      : ForwardingLine(std::move(inner)), observer_(observer) {}
  void Send(const std::uint8_t* bytes, std::size_t n) override {
    ForwardingLine::Send(bytes, n);
    sent_ += static_cast<std::int64_t>(n);
    observer_.BytesSent(step_, sent_);
  }
  void StartStep(Step step) {
    step_ = step;
    sent_ = 0;
  }

 private:
  RunObserver& observer_;
  Step step_ = Step::kOpen;
  std::int64_t sent_ = 0;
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
    : observer_(observer), image_(image), options_(options), plan_(PlanRun(image, send_length, options)) {}

Run::~Run() { Close(); }

void Run::Close() {
  counter_ = nullptr;
  line_.reset();
}

StepOutcome Run::RunStep(Step step) {
  steps::Context context{line_.get(), observer_, image_};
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
  auto counter = std::make_unique<CountingLine>(std::move(opened), observer_);
  counter_ = counter.get();
  line_ = std::move(counter);
  line_->Setup();
  observer_.StepEnded(Step::kOpen, StepResult::kOk);

  if (!Perform(Step::kHandshake, plan_.handshake, error)) return error;
  if (!Perform(Step::kLoader, plan_.loader, error)) return error;
  if (options_.bit_rate > 0 && !Perform(Step::kRateChange, plan_.rate_change, error)) return error;
  if (options_.Extended() && !Perform(Step::kSecondStage, plan_.second_stage, error)) return error;
  if (!Perform(Step::kContents, plan_.contents, error)) return error;
  if (options_.verify && !Perform(Step::kVerify, plan_.verify, error)) return error;
  return error;
}

}  // namespace zq::link
