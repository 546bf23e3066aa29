/*
 * Joins a percentage into the contents progress line, and gathers the non-empty begin texts of
 * transfer steps followed by eleven percentage lines, 0 to 100 in tens.
 */
#include "app/core/texts.h"

#include "link/step_info.h"

namespace zq::app::texts {

std::string ContentsProgress(int percent) {
  return kContentsProgressHead + std::to_string(percent) + kContentsProgressTail;
}

std::vector<std::string> FixedProgressTexts() {
  std::vector<std::string> all;
  for (const link::StepInfo& step : link::Steps()) {
    if (step.transfer && !step.begin_text.empty()) all.emplace_back(step.begin_text);
  }
  for (int percent = 0; percent <= 100; percent += 10) all.push_back(ContentsProgress(percent));
  return all;
}

}  // namespace zq::app::texts
