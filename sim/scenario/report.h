#pragma once
// What a scenario's run reports: the one line that says how it ended, a JUnit XML report for CI
// systems, and one JSON object per event for scripts.

#include <string>
#include <string_view>
#include <vector>

#include "sim/scenario/runner.h"

namespace zq::sim::scenario {

// "passed", "failed", "fail-text", "timed-out" (JSON and JUnit name the outcome so).
std::string_view OutcomeName(Outcome outcome);

// The run's end in one line: "scenario "NAME" passed: 4 steps in 1.25 s of simulated time", or what
// failed, where and when, and the last line of output.
std::string SummaryLine(const Scenario& scenario, const RunResult& result);

// One scenario's run for the JUnit report: `suite` names where it came from (its file).
struct ReportedRun {
  std::string suite;
  const Scenario* scenario;
  const RunResult* result;
};

// A JUnit XML report: per run a test suite `suite` holding one test case for the scenario, with
// its time, the failure's message, the steps with their times (as properties and as lines in
// system-err), and the serial output as system-out. Every text is escaped, and bytes that are not
// UTF-8 or that XML cannot hold are written as \xNN.
std::string JunitReport(const std::vector<ReportedRun>& runs);
// Writes it to `path`: empty, or why it could not be written.
std::string WriteJunitReport(const std::string& path, const std::vector<ReportedRun>& runs);

// The JSON events, one object per line without its line end.
std::string JsonScenarioStart(const Scenario& scenario, double clock_hz);
std::string JsonStep(const StepResult& step, double clock_hz);
std::string JsonSerial(Channel channel, std::string_view text);
std::string JsonResult(const Scenario& scenario, const RunResult& result, int exit_status);

// Text for XML content or attributes, and for a JSON string (without the quotes).
std::string XmlEscape(std::string_view text);
std::string JsonEscape(std::string_view text);

}  // namespace zq::sim::scenario
