#include "cli/exit_codes.h"

namespace zq::cli {
namespace {

int Severity(ExitCode code) {
  switch (code) {
    case ExitCode::kSuccess: return 0;
    case ExitCode::kPort: return 1;
    case ExitCode::kHandshake: return 2;
    case ExitCode::kLoader: return 3;
    case ExitCode::kContents: return 4;
    case ExitCode::kVerify: return 5;
    case ExitCode::kMonitorTimeout: return 6;
    case ExitCode::kPortLost: return 7;
    case ExitCode::kCancelled: return 8;
    case ExitCode::kFile: return 9;
    case ExitCode::kUsage: return 10;
    case ExitCode::kInternal: return 11;
  }
  return 11;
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
    case ExitCode::kMonitorTimeout: return "timeout";
    case ExitCode::kPortLost: return "port_lost";
  }
  return "internal";
}

ExitCode Worst(ExitCode a, ExitCode b) { return Severity(b) > Severity(a) ? b : a; }

}  // namespace zq::cli
