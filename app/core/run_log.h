#pragma once
// What happened in each run of File > Send, for the Log window (Settings > "Log..."): the file and
// its format, the image and send lengths, the port and the rates, each step with the bytes it sent
// and its time, the verify's result, how the run ended and the reason behind a failure where there
// is one. The boxes of a run stay as they are; the log only adds the details. The latest runs are
// kept, from the program's start to its end (nothing is stored).

#include <chrono>
#include <cstdint>
#include <deque>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "image/image_load.h"
#include "link/run.h"

namespace zq::app {

// The time of day and the run's durations are read from it.
using LogClock = std::function<std::chrono::system_clock::time_point()>;

class RunLog {
 public:
  // The runs kept; an older run's lines go when a new run starts beyond it.
  static constexpr std::size_t kRunsKept = 100;

  // `changed` runs after every line added.
  RunLog(LogClock clock, std::function<void()> changed);

  // A run starts with the file chosen in the open dialog (or File > "Send Again").
  void FileChosen(const std::string& file);
  void Loaded(image::ImageFormat format, std::int32_t image_length, std::int32_t send_length);
  // The port and the rates the run is about to use.
  void Planned(const std::string& port, const link::RunOptions& options);
  void StepBegun(link::Step step, const link::StepPlan& plan);
  // The step's failure; its time is taken now, before the box waits for the user.
  void StepFailed(link::Step step);
  void StepEnded(link::Step step, link::StepResult result);
  // What the step in progress found; told below the step's line.
  void RateChanged(int rate);
  void Verified();
  // How the run ended: the message of its last box, the reason behind it (or empty) and a note
  // about the port's adapter (or none).
  void Ended(const std::string& message, const std::string& reason, const std::optional<std::string>& note);

  // Every line kept, oldest first.
  std::vector<std::string> Lines() const;

 private:
  void Add(std::string line);

  LogClock m_clock;
  std::function<void()> m_changed;
  int m_runs = 0;
  std::deque<std::vector<std::string>> m_kept;  // one entry per run
  std::chrono::system_clock::time_point m_step_start;
  std::optional<std::chrono::system_clock::time_point> m_step_failed_at;
  std::int64_t m_step_bytes = 0;
  // What the step found, told below its own line.
  std::vector<std::string> m_step_notes;
};

// The reason behind a failed step as the host core gives one, or empty.
std::string StepFailureReason(const link::RunError& error);

}  // namespace zq::app
