/*
 * Gives each exit code a stable text name and ranks the codes by severity, so that the results of
 * several runs can be folded into one with Worst.
 */
#include "cli/exit_codes.h"

namespace zq::cli {
namespace {

// The rank is separate from the code's own value; only the order of the numbers matters. A new
// code needs a place here and a name in ClassName.
int Severity(ExitCode code) {
  switch (code) {
    case ExitCode::kSuccess: return 0;
    case ExitCode::kPort: return 1;
    case ExitCode::kHandshake: return 2;
    case ExitCode::kLoader: return 3;
    case ExitCode::kContents: return 4;
    case ExitCode::kVerify: return 5;
    case ExitCode::kScenarioTimedOut: return 6;
    case ExitCode::kScenarioFailText: return 7;
    case ExitCode::kScenarioExpectation: return 8;
    case ExitCode::kMonitorTimeout: return 9;
    case ExitCode::kPortLost: return 10;
    case ExitCode::kCancelled: return 11;
    case ExitCode::kFile: return 12;
    case ExitCode::kUsage: return 13;
    case ExitCode::kInternal: return 14;
  }
  // Reached only by a value outside the cases, which then ranks with kInternal, matching the name
  // ClassName gives it.
  return 14;
}

}  // namespace

std::string_view ClassName(ExitCode code) {
  switch (code) {
    case ExitCode::kSuccess: return "success";
    case ExitCode::kInternal: return "internal";
    case ExitCode::kUsage: return "usage";
    case ExitCode::kFile: return "file";
    case ExitCode::kPort: return "port";
    case ExitCode::kHandshake: return "handshake";
    case ExitCode::kLoader: return "loader";
    case ExitCode::kContents: return "contents";
    case ExitCode::kVerify: return "verify";
    case ExitCode::kCancelled: return "cancelled";
    case ExitCode::kScenarioExpectation: return "scenario-expectation";
    case ExitCode::kScenarioFailText: return "scenario-fail-text";
    case ExitCode::kScenarioTimedOut: return "scenario-timed-out";
    case ExitCode::kMonitorTimeout: return "monitor-timeout";
    case ExitCode::kPortLost: return "port-lost";
  }
  return "internal";
}

// On equal ranks the first argument stays. For kPort and kVerify, 5 > 1 gives kVerify in either
// order.
ExitCode Worst(ExitCode a, ExitCode b) { return Severity(b) > Severity(a) ? b : a; }

}  // namespace zq::cli
