#include "app/core/run_log.h"

#include <cstdio>
#include <ctime>
#include <utility>

#include "app/core/texts.h"

namespace zq::app {
namespace {

const char* StepName(link::Step step) {
  switch (step) {
    case link::Step::kOpen: return texts::kLogStepOpen;
    case link::Step::kHandshake: return texts::kLogStepHandshake;
    case link::Step::kLoader: return texts::kLogStepLoader;
    case link::Step::kRateChange: return texts::kLogStepRateChange;
    case link::Step::kSecondStage: return texts::kLogStepSecondStage;
    case link::Step::kContents: return texts::kLogStepContents;
    case link::Step::kVerify: return texts::kLogStepVerify;
  }
  return texts::kLogStepOpen;
}

// "0.82 s": hundredths of a second.
std::string Seconds(std::chrono::system_clock::duration elapsed) {
  const long long hundredths = std::chrono::duration_cast<std::chrono::milliseconds>(elapsed).count() / 10;
  char text[32];
  std::snprintf(text, sizeof text, "%lld.%02lld", hundredths / 100, hundredths % 100);
  return text + std::string(texts::kLogSeconds);
}

// "2027-01-03 18:05:12", local time.
std::string TimeOfDay(std::chrono::system_clock::time_point when) {
  const std::time_t seconds = std::chrono::system_clock::to_time_t(when);
  std::tm local{};
#ifdef _WIN32
  localtime_s(&local, &seconds);
#else
  localtime_r(&seconds, &local);
#endif
  char text[32];
  std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S", &local);
  return text;
}

std::string FormatDescription(image::ImageFormat format) {
  for (const image::FormatRow& row : image::Formats()) {
    if (row.format == format) return std::string(row.description);
  }
  return {};
}

}  // namespace

RunLog::RunLog(LogClock clock, std::function<void()> changed)
    : m_clock(std::move(clock)), m_changed(std::move(changed)) {}

void RunLog::Add(std::string line) {
  if (m_kept.empty()) m_kept.emplace_back();
  m_kept.back().push_back(std::move(line));
  if (m_changed) m_changed();
}

void RunLog::FileChosen(const std::string& file) {
  if (m_kept.size() >= kRunsKept) m_kept.pop_front();
  m_kept.emplace_back();
  ++m_runs;
  Add(texts::kLogRun + std::to_string(m_runs) + texts::kLogRunAt + TimeOfDay(m_clock()));
  Add(texts::kLogFile + file);
}

void RunLog::Loaded(image::ImageFormat format, std::int32_t image_length, std::int32_t send_length) {
  // The format goes behind the file name.
  if (!m_kept.empty() && !m_kept.back().empty()) {
    m_kept.back().back() += " (" + FormatDescription(format) + ")";
  }
  Add(texts::kLogImageLength + std::to_string(image_length) + texts::kLogSendLength + std::to_string(send_length) +
      texts::kLogBytes);
}

void RunLog::Planned(const std::string& port, const link::RunOptions& options) {
  std::string line =
      texts::kLogPort + port + texts::kLogRate + std::to_string(link::kLineBitRate) + texts::kLogRateUnit;
  if (options.bit_rate > 0) line += texts::kLogContentsAt + std::to_string(options.bit_rate) + texts::kLogRateUnit;
  if (options.verify) line += texts::kLogWithVerify;
  Add(std::move(line));
}

void RunLog::StepBegun(link::Step step, const link::StepPlan& plan) {
  m_step_start = m_clock();
  m_step_failed_at.reset();
  m_step_notes.clear();
  m_step_bytes = step == link::Step::kOpen ? 0 : plan.line_bytes;
}

void RunLog::StepFailed(link::Step /*step*/) { m_step_failed_at = m_clock(); }

void RunLog::StepEnded(link::Step step, link::StepResult result) {
  const auto elapsed = (m_step_failed_at ? *m_step_failed_at : m_clock()) - m_step_start;
  // Opening the port takes no time worth telling; only its failure is a line of its own.
  if (step == link::Step::kOpen && result == link::StepResult::kOk) return;
  std::string line = std::string(StepName(step)) + texts::kLogStepSeparator;
  switch (result) {
    case link::StepResult::kOk:
      if (m_step_bytes > 0) line += std::to_string(m_step_bytes) + texts::kLogBytes + ", ";
      line += Seconds(elapsed);
      break;
    case link::StepResult::kFailed: line += texts::kLogFailedAfter + Seconds(elapsed); break;
    case link::StepResult::kCanceled: line += texts::kLogCanceledAfter + Seconds(elapsed); break;
    case link::StepResult::kMismatch: line += texts::kLogDiffersAfter + Seconds(elapsed); break;
  }
  Add(std::move(line));
  for (std::string& note : std::exchange(m_step_notes, {})) Add(std::move(note));
}

void RunLog::RateChanged(int rate) {
  m_step_notes.push_back(texts::kLogRateChanged + std::to_string(rate) + texts::kLogRateUnit);
}

void RunLog::Verified() { m_step_notes.push_back(texts::kLogVerified); }

void RunLog::Ended(const std::string& message, const std::string& reason, const std::optional<std::string>& note) {
  Add(texts::kLogResult + message);
  if (!reason.empty()) Add(texts::kLogReason + reason);
  if (note) Add(texts::kLogNote + *note);
}

std::vector<std::string> RunLog::Lines() const {
  std::vector<std::string> lines;
  for (const auto& run : m_kept) lines.insert(lines.end(), run.begin(), run.end());
  return lines;
}

std::string StepFailureReason(const link::RunError& /*error*/) {
  // The host core tells a failed step by its message, and a port that went away by the error's
  // port_lost, for which it has no text of its own yet (the command line's reason line is its own
  // text). Where the host core gives a reason text (a lost port, a stray byte's
  // link::StepInfo::stray_reason), it is returned here and goes into the log below the message.
  return {};
}

}  // namespace zq::app
