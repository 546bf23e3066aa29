// zq5826-flash: programs the flash memory of ZQ5826 boards from the command line, with the same
// loads and phases as the desktop program.
#include <signal.h>

#include <exception>
#include <iostream>
#include <memory>
#include <string>
#include <vector>

#include "cli/arguments.h"
#include "cli/cancel.h"
#include "cli/flash_run.h"
#include "cli/monitor_run.h"
#include "cli/options.h"
#include "cli/port_list.h"
#include "cli/reporters.h"
#include "cli/scenario_run.h"
#include "cli/sim_run.h"
#include "cli/terminal.h"
#include "cli/texts.h"
#include "link/loader.h"
#include "sim/chip/board.h"

namespace zq::cli {
namespace {

std::unique_ptr<Reporter> MakeReporter(const Options& options) {
  const std::vector<std::string> ports =
      options.sim ? std::vector<std::string>{std::string(text::kSimPort)} : options.ports;
  switch (options.output) {
    case OutputMode::kQuiet: return MakeQuietReporter(std::cerr, ports.size() > 1);
    case OutputMode::kJson: return MakeJsonReporter(std::cout, std::cerr, ports.size() > 1);
    case OutputMode::kAuto: break;
  }
  if (PrepareLiveTerminal()) return MakeTerminalReporter(std::cout, std::cerr, ports);
  return MakePlainReporter(std::cout, std::cerr, ports.size() > 1);
}

void ReportRunFailure(Reporter& reporter, ExitCode code, const std::string& message) {
  BoardOutcome outcome{code, message};
  ReportResult(reporter, -1, {}, outcome);
}

// A failure before any board ran that no load reported: its error, then the run's result; returns
// the exit status.
int EndBeforeTheRun(Reporter& reporter, ExitCode code, const std::string& message) {
  Event e;
  e.kind = Event::Kind::kError;
  e.message = message;
  reporter.Report(e);
  ReportRunFailure(reporter, code, message);
  reporter.Finish();
  return ToInt(code);
}

int Main(int argc, char** argv) {
  // File names as typed, in UTF-8, also those outside Windows' ANSI code page; and shown so.
  const std::vector<std::string> arguments = ProgramArguments(argc, argv);
  std::vector<const char*> words;
  for (const std::string& argument : arguments) words.push_back(argument.c_str());
  ShowUtf8Output();
  ParseOutcome parsed = ParseCommandLine(static_cast<int>(words.size()), words.data(), std::cout, std::cerr);
  if (!parsed.options) return ToInt(parsed.code);
  const Options& options = *parsed.options;

  if (options.list_ports) {
    std::cout << FormatPortList(link::ListSerialPorts());
    return 0;
  }

  InstallCancelHandlers();
#ifdef SIGPIPE
  // A reader of the output that goes away (a closed pipe) must not end a run half-way: writes to it
  // fail quietly and the boards are programmed to the end. (Windows has no such signal: the writes
  // just fail there.)
  signal(SIGPIPE, SIG_IGN);
#endif
  link::FillLoaderImage();
  std::unique_ptr<Reporter> reporter = MakeReporter(options);

  // The monitor's log opens before any board is touched: one that cannot be written stops at once.
  MonitorLog log(options.monitor || options.monitor_only ? options.monitor_log : std::string(), *reporter);
  if (!log.ok()) {
    reporter->Finish();
    return ToInt(ExitCode::kFile);
  }
  if (options.monitor_only) {
    const ExitCode code = MonitorOnly(options, *reporter, log, CancelFlag());
    reporter->Finish();
    return ToInt(code);
  }

  const LoadOutcome load = LoadImageFile(options.file, options.format, *reporter, CancelFlag(), options.strict);
  if (load.code != ExitCode::kSuccess) {
    ReportRunFailure(*reporter, load.code, load.message);
    reporter->Finish();
    return ToInt(load.code);
  }
  if (CancelFlag().load())
    return EndBeforeTheRun(*reporter, ExitCode::kCancelled, std::string(text::kCancelledBeforeStart));

  ExitCode code;
  if (options.sim) {
    SimRunOptions sim_options;
    sim_options.realtime = options.sim_realtime;
    sim_options.dump_path = options.sim_dump;
    sim_options.run = RunOptions{options.baud, options.verify, options.frame_size};
    if (options.monitor) {
      // Its serial channel 1 is the monitor's line, held to wall time as a real board's is.
      sim_options.after_programming = [&](sim::Board& board) {
        reporter->Finish();
        const std::unique_ptr<link::SerialLine> line = MakeUserModeLine(board, reporter.get());
        line->Setup();
        return MonitorLines({std::string(text::kSimPort)}, {line.get()}, options, log, CancelFlag());
      };
    }
    sim::BoardOptions board_options;
    board_options.adapter_latency_ms = options.sim_adapter_latency_ms;
    if (!options.scenario.empty()) {
      const std::string error =
          PrepareScenario(ScenarioRunOptions{options.scenario, options.junit, options.output == OutputMode::kJson},
                          board_options.clock_hz, *reporter, &sim_options.then);
      if (!error.empty()) return EndBeforeTheRun(*reporter, ExitCode::kFile, error);
    }
    code = RunOnSimulatedBoard(load.send_length, sim_options, board_options, *reporter, CancelFlag());
  } else {
    std::vector<BoardTarget> targets;
    for (const std::string& port : options.ports) targets.push_back(NativeTarget(port));
    std::vector<std::unique_ptr<link::SerialLine>> kept;
    code = RunBoards(targets, load.send_length, *reporter, CancelFlag(),
                     RunOptions{options.baud, options.verify, options.frame_size}, options.monitor ? &kept : nullptr);
    if (options.monitor && code != ExitCode::kSuccess && code != ExitCode::kCancelled) {
      Event e;
      e.kind = Event::Kind::kNote;
      e.message = std::string(text::kMonitorNotStarted);
      reporter->Report(e);
    }
    if (options.monitor && code == ExitCode::kSuccess) {
      reporter->Finish();
      std::vector<link::SerialLine*> lines;
      for (const auto& line : kept) lines.push_back(line.get());
      code = MonitorLines(options.ports, lines, options, log, CancelFlag());
    }
  }
  reporter->Finish();
  return ToInt(code);
}

}  // namespace
}  // namespace zq::cli

int main(int argc, char** argv) {
  try {
    return zq::cli::Main(argc, argv);
  } catch (const std::exception& e) {
    std::cerr << "zq5826-flash: internal error: " << e.what() << '\n';
  } catch (...) {
    std::cerr << "zq5826-flash: internal error\n";
  }
  return zq::cli::ToInt(zq::cli::ExitCode::kInternal);
}
