/*
 * Turns the callbacks of one board's run into events for the reporter. StepBegun opens a display
 * phase and resets its counters, BytesSent moves the count and triggers ticks, and StepEnded
 * closes the phase. Base stamps each event with the current phase, total and count, so those
 * members have to be up to date before an event is built. A reason line is gathered separately in
 * reason_ and leaves with the next error event.
 */
#include "cli/board_ui.h"

#include <algorithm>

#include "cli/flash_run.h"
#include "cli/texts.h"
#include "link/step_info.h"

namespace zq::cli {
namespace {

// Live display updates at most this often.
constexpr auto kTickInterval = std::chrono::milliseconds(100);

}  // namespace

BoardUi::BoardUi(Reporter& reporter, int board, std::string port, const std::atomic<bool>& cancel)
    : reporter_(reporter), board_(board), port_(std::move(port)), cancel_(cancel) {}

void BoardUi::Note(const std::string& text) {
  Event e = Base(Event::Kind::kNote);
  e.message = text;
  reporter_.Report(e);
}

Event BoardUi::Base(Event::Kind kind) const {
  Event e;
  e.kind = kind;
  e.board = board_;
  e.port = port_;
  e.phase = phase_;
  e.total = total_;
  e.bytes = sent_;
  if (phase_ == Phase::kContents) e.frame_bytes = frame_bytes_;
  return e;
}

void BoardUi::ShowError(const std::string& text, std::optional<std::uint8_t> answer_byte) {
  Event e = Base(Event::Kind::kError);
  e.message = text;
  if (answer_byte) e.answer_byte = *answer_byte;
  // The reason belongs to one error only. A moved-from string has no guaranteed content, so the
  // clear is what keeps an old reason out of the next error.
  e.reason = std::move(reason_);
  reason_.clear();
  reporter_.Report(e);
}

// Later causes win: an open failure's reason replaces one left by a stray byte, and a lost port
// replaces both.
void BoardUi::Failed(const link::RunError& error) {
  if (error.step == link::Step::kOpen && open_error_ != nullptr) reason_ = PortOpenReason(*open_error_);
  if (error.port_lost) reason_ = std::string(text::kReasonPortLost);
  ShowError(error.outcome.message, error.outcome.answer_byte);
}

void BoardUi::StrayByte(link::Step step, std::uint8_t /*byte*/) {
  reason_ = std::string(link::InfoOf(step).stray_reason);
}

void BoardUi::RateChanged(int rate, double /*board_rate*/) {
  Note(std::string(text::kBitRateNote) + std::to_string(rate) + std::string(text::kBitRateUnit));
}

void BoardUi::Verified() { Note(std::string(text::kVerifiedNote)); }

namespace {

// The display's phase of a run's step, if it is one.
std::optional<Phase> PhaseOf(link::Step step) {
  if (!link::InfoOf(step).phase) return std::nullopt;
  return step;
}

}  // namespace

void BoardUi::StepBegun(link::Step step, const link::StepPlan& plan) {
  const std::optional<Phase> phase = PhaseOf(step);
  if (!phase) return;
  // The contents' live display counts the image bytes that the planned frames carry.
  BeginPhase(*phase, plan.line_bytes, *phase == Phase::kContents ? plan.image_bytes : plan.line_bytes);
}

// The in_phase_ test drops an end that has no open phase, so each phase end reported follows a
// phase start.
void BoardUi::StepEnded(link::Step step, link::StepResult result) {
  if (PhaseOf(step) && in_phase_) EndPhase(result == link::StepResult::kOk);
}

// Only the contents step reports its percentage this way; the loader's steps of ten are derived
// from the byte count in BytesSent.
void BoardUi::Progress(link::Step step, int percent) {
  if (step != link::Step::kContents) return;
  shown_percent_ = percent;
  Event e = Base(Event::Kind::kProgress);
  e.phase = Phase::kContents;
  e.percent = percent;
  reporter_.Report(e);
}

void BoardUi::BeginPhase(Phase phase, std::int64_t total_bytes, std::int64_t shown_total) {
  phase_ = phase;
  in_phase_ = true;
  total_ = total_bytes;
  shown_total_ = shown_total;
  sent_ = 0;
  next_loader_percent_ = 10;
  shown_percent_ = 0;
  started_ = std::chrono::steady_clock::now();
  last_tick_ = started_;
  reporter_.Report(Base(Event::Kind::kPhaseStart));
  // The live display's first state of the phase, in its own units.
  Event e = Base(Event::Kind::kTick);
  e.bytes = 0;
  e.total = shown_total_;
  reporter_.Report(e);
}

void BoardUi::EndPhase(bool ok) {
  // Forced, because the last bytes may fall within the 100 ms limit and the display would stop
  // short. It has to run before the end event; a failed phase keeps its last tick.
  if (ok) Tick(true);
  in_phase_ = false;
  Event e = Base(Event::Kind::kPhaseEnd);
  e.ok = ok;
  reporter_.Report(e);
}

void BoardUi::BytesSent(link::Step step, std::int64_t sent_in_step) {
  if (!in_phase_ || PhaseOf(step) != phase_) return;
  sent_ = sent_in_step;
  if (phase_ == Phase::kLoader && total_ > 0) {
    const std::int64_t done = sent_;
    // A loop, since one send can pass several steps: with 50 of 200 bytes sent, 5000 reaches 2000
    // and 4000 but not 6000, so 10 and 20 are reported and 30 is next.
    while (next_loader_percent_ <= 100 && done * 100 >= total_ * next_loader_percent_) {
      Event e = Base(Event::Kind::kProgress);
      e.percent = next_loader_percent_;
      shown_percent_ = next_loader_percent_;
      reporter_.Report(e);
      next_loader_percent_ += 10;
    }
  }
  Tick(false);
}

void BoardUi::Tick(bool force) {
  const auto now = std::chrono::steady_clock::now();
  if (!force && now - last_tick_ < kTickInterval) return;
  last_tick_ = now;
  Event e = Base(Event::Kind::kTick);
  const double seconds = std::chrono::duration<double>(now - started_).count();
  // Capped so that the percentage cannot pass 100. With total_ 1200, shown_total_ 1000 and 600
  // bytes sent, the tick shows 50 % and 500 bytes.
  const std::int64_t done = std::min(e.bytes, total_);
  // The bar follows the bytes sent; the phases' own percentages arrive as progress events.
  e.percent = total_ > 0 ? static_cast<int>(done * 100 / total_) : (force ? 100 : 0);
  // Bytes, total and rate in the display's units.
  e.bytes = total_ > 0 ? done * shown_total_ / total_ : 0;
  e.total = shown_total_;
  e.rate = seconds > 0.0 ? static_cast<double>(e.bytes) / seconds : 0.0;
  e.seconds_left = e.rate > 0.0 ? static_cast<double>(e.total - e.bytes) / e.rate : -1.0;
  reporter_.Report(e);
}

}  // namespace zq::cli
