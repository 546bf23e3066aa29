#pragma once
// What each step of a run is, in one place for every front end: its name, its plan in a run's plan
// and its texts. The front ends look a step up here instead of switching over Step each in its own
// way; the run walks the same table in its order.

#include <span>
#include <string_view>

#include "link/run.h"

namespace zq::link {

struct StepInfo {
  Step step;
  // The step's name, as the command line's progress display and its --json events give it.
  std::string_view name;
  // One of the three phases that every run has (handshake, loader transfer, contents transfer),
  // which the command line's display shows as its phases; the extended writer's own steps are not.
  bool phase;
  // What the step says as it begins: the command line's plain output for a phase, the desktop
  // program's progress window for a transfer. Empty: the text before it stays.
  std::string_view begin_text;
  // A transfer: the step acts on the cancel flag and runs with the progress window on the screen
  // (every step but the handshake).
  bool transfer;
  // The first transfer of a run (the loader): a Cancel before it (during the load or the handshake)
  // does not count, so the desktop program clears the flag and shows its progress window as it begins.
  bool first_transfer;
  // The step's message when the cancel flag stops it.
  std::string_view canceled;
  // The step's time-out message, also when its answer cannot come because the port went away.
  std::string_view no_answer;
  // The reason line for a byte that came in the step and answers nothing it asked.
  std::string_view stray_reason;
  // Whether a run with `options` takes the step.
  bool (*in_run)(const RunOptions& options);
  // The step's bytes in a run's plan.
  StepPlan RunPlan::*plan;
};

// Every step but the port's open, in the order a run takes them.
std::span<const StepInfo> Steps();
// The step's entry (the open has one too: no texts, no plan of its own).
const StepInfo& InfoOf(Step step);

}  // namespace zq::link
