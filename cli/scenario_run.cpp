/*
 * Loads a scenario up front, so that an unusable file is found before the callback exists, and
 * packs the run into a callback for RunOnSimulatedBoard, which calls it only once the flash
 * matches the image. The callback resets the board, runs the session, reports the summary line,
 * writes the JUnit report if asked, and maps the ending to an exit code.
 */
#include "cli/scenario_run.h"

#include <cstdio>
#include <memory>

#include "cli/cancel.h"
#include "cli/sim_run.h"
#include "sim/chip/board.h"
#include "sim/scenario/report.h"
#include "sim/scenario/scenario_file.h"
#include "sim/scenario/session.h"

namespace zq::cli {
namespace {

ExitCode CodeFor(sim::scenario::Outcome outcome) {
  switch (outcome) {
    case sim::scenario::Outcome::kPassed: return ExitCode::kSuccess;
    case sim::scenario::Outcome::kFailed: return ExitCode::kScenarioExpectation;
    case sim::scenario::Outcome::kFailText: return ExitCode::kScenarioFailText;
    case sim::scenario::Outcome::kTimedOut: return ExitCode::kScenarioTimedOut;
    case sim::scenario::Outcome::kStopped: return ExitCode::kCancelled;
  }
  // Reached only by a value outside the enumerators; it counts as a failed expectation, never as
  // success.
  return ExitCode::kScenarioExpectation;
}

}  // namespace

std::string PrepareScenario(const ScenarioRunOptions& options, double clock_hz, Reporter& reporter,
                            std::function<BoardOutcome(sim::Board&)>* then) {
  sim::scenario::LoadResult loaded = sim::scenario::LoadScenarioFile(options.path, clock_hz);
  if (!loaded.scenario) return loaded.error;
  // The callback outlives this call, so it shares ownership of the scenario and copies `options`;
  // `reporter` is held by reference and must still exist when it runs.
  auto scenario = std::make_shared<const sim::scenario::Scenario>(std::move(*loaded.scenario));
  *then = [scenario, options, &reporter](sim::Board& board) {
    ResetIntoUserMode(board);
    sim::scenario::SessionOptions session;
    session.program = "zq5826-flash";
    session.log = nullptr;  // the line goes to the reporter
    session.json = options.json;
    session.status = [](sim::scenario::Outcome o) { return ToInt(CodeFor(o)); };
    session.stopped = [] { return CancelFlag().load(); };
    const sim::scenario::SessionResult result = sim::scenario::RunSession(board, *scenario, session);
    const std::string line = sim::scenario::SummaryLine(*scenario, result.run);
    ReportNote(reporter, line);
    if (!options.junit.empty()) {
      const std::string error =
          sim::scenario::WriteJunitReport(options.junit, {{options.path, scenario.get(), &result.run}});
      // An unwritable report fails only a passed run; any other ending keeps its own code and
      // line.
      if (!error.empty() && result.run.outcome == sim::scenario::Outcome::kPassed) {
        return BoardOutcome{ExitCode::kFile, error};
      }
    }
    return BoardOutcome{CodeFor(result.run.outcome), line};
  };
  return {};
}

}  // namespace zq::cli
