// The table of a run's steps.
#include "link/step_info.h"

#include "link/messages.h"

namespace zq::link {
namespace {

bool Always(const RunOptions& /*options*/) { return true; }
bool WithRateChange(const RunOptions& options) { return options.bit_rate > 0; }
bool Extended(const RunOptions& options) { return options.Extended(); }
bool WithVerify(const RunOptions& options) { return options.verify; }

// The loader's cancel message until the writer program runs in full (the extended writer's rate
// change and second stage included), the contents' after. A stray byte in the second stage's
// download or in the verify is an earlier answer doubled, as in the loader.
constexpr StepInfo kSteps[] = {
    {Step::kHandshake,
     text::kNameHandshake,
     true,
     text::kBeginHandshake,
     false,
     false,
     {},
     text::kHandshakeTimeoutAA,
     text::kReasonEarlyAnswer,
     Always,
     &RunPlan::handshake},
    {Step::kLoader, text::kNameLoader, true, text::kBeginLoader, true, true, text::kLoaderCanceled,
     text::kWriterGTimeout, text::kReasonEarlyAnswer, Always, &RunPlan::loader},
    {Step::kRateChange,
     text::kNameRateChange,
     false,
     {},
     true,
     false,
     text::kLoaderCanceled,
     text::kBlockTimeout,
     text::kReasonDuringRateChange,
     WithRateChange,
     &RunPlan::rate_change},
    {Step::kSecondStage,
     text::kNameSecondStage,
     false,
     {},
     true,
     false,
     text::kLoaderCanceled,
     text::kSecondStageTimeout,
     text::kReasonEarlyAnswer,
     Extended,
     &RunPlan::second_stage},
    {Step::kContents, text::kNameContents, true, text::kBeginContents, true, false, text::kContentsCanceled,
     text::kBlockTimeout, text::kReasonOutOfStep, Always, &RunPlan::contents},
    {Step::kVerify, text::kNameVerify, false, text::kBeginVerify, true, false, text::kContentsCanceled,
     text::kVerifyTimeout, text::kReasonEarlyAnswer, WithVerify, &RunPlan::verify},
};

// The open is no step of the table: it sends nothing and has none of the texts.
constexpr StepInfo kOpenInfo = {Step::kOpen, text::kNameOpen, false, {}, false, false, {}, {}, {}, Always, nullptr};

}  // namespace

std::span<const StepInfo> Steps() { return kSteps; }

const StepInfo& InfoOf(Step step) {
  for (const StepInfo& info : kSteps) {
    if (info.step == step) return info;
  }
  return kOpenInfo;
}

}  // namespace zq::link
