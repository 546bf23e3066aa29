#include "cli/board_ui.h"

#include <algorithm>
#include <charconv>

#include "cli/texts.h"
#include "link/messages.h"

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
  e.bytes = static_cast<std::int64_t>(sent_ - sent_at_start_);
  return e;
}

void BoardUi::ShowError(const std::string& text) {
  last_error_ = text;
  Event e = Base(Event::Kind::kError);
  e.message = text;
  if (const std::optional<std::uint8_t> code = link::text::AnswerCodeOf(text)) e.answer_byte = *code;
  e.reason = std::move(reason_);
  reason_.clear();
  reporter_.Report(e);
}

void BoardUi::ExtraAnswer(std::uint8_t /*byte*/) {
  SetReason(std::string(phase_ == Phase::kContents ? text::kReasonOutOfStep : text::kReasonEarlyAnswer));
}

void BoardUi::SetProgressText(const std::string& text) {
  const std::string_view prefix = link::text::kProgressPrefix;
  const std::string_view suffix = link::text::kProgressSuffix;
  if (text.size() <= prefix.size() + suffix.size() || text.compare(0, prefix.size(), prefix) != 0 ||
      text.compare(text.size() - suffix.size(), suffix.size(), suffix) != 0) {
    return;
  }
  int percent = 0;
  const char* first = text.data() + prefix.size();
  const char* last = text.data() + text.size() - suffix.size();
  const auto [end, ec] = std::from_chars(first, last, percent);
  if (ec != std::errc() || end != last) return;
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
  shown_total_ = shown_total >= 0 ? shown_total : total_bytes;
  sent_at_start_ = sent_;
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
  if (ok) Tick(true);
  in_phase_ = false;
  Event e = Base(Event::Kind::kPhaseEnd);
  e.ok = ok;
  reporter_.Report(e);
}

void BoardUi::BytesSent(std::uint64_t total_sent) {
  sent_ = total_sent;
  if (!in_phase_) return;
  if (phase_ == Phase::kLoader && total_ > 0) {
    const std::int64_t done = static_cast<std::int64_t>(sent_ - sent_at_start_);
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
