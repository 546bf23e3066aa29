/*
 * Connects the parsed options to the serial monitor: it builds the monitor's settings, opens its
 * log, gathers the serial lines and hands them to RunMonitor with the standard streams.
 * MonitorOnly opens its own ports and then joins MonitorLines, the same path that already open
 * lines take. The log's ok() has to be checked first, because a log that failed to open gives a
 * null stream and the monitor would run without writing one.
 */
#include "cli/monitor_run.h"

#include <cerrno>
#include <cstring>
#include <iostream>

#include "cli/flash_run.h"
#include "cli/keyboard.h"
#include "cli/terminal.h"
#include "cli/texts.h"
#include "link/messages.h"

namespace zq::cli {
namespace {

MonitorView ViewOf(OutputMode mode) {
  switch (mode) {
    case OutputMode::kQuiet: return MonitorView::kQuiet;
    case OutputMode::kJson: return MonitorView::kJson;
    case OutputMode::kAuto: break;
  }
  return MonitorView::kText;
}

// A board of -1 with an empty port marks an error that belongs to no board, as the log's does.
void ReportError(Reporter& reporter, int board, const std::string& port, const std::string& message,
                 const std::string& reason) {
  Event e;
  e.kind = Event::Kind::kError;
  e.board = board;
  e.port = port;
  e.message = message;
  e.reason = reason;
  reporter.Report(e);
}

}  // namespace

MonitorOptions MonitorOptionsOf(const Options& options) {
  MonitorOptions monitor;
  monitor.bit_rate = options.monitor_baud;
  monitor.raw = options.monitor_raw;
  monitor.until = options.monitor_until;
  monitor.timeout_s = options.monitor_timeout_s;
  monitor.simulated = options.sim;
  // The simulated board was reset into user mode at once; a real one still runs the writer program.
  monitor.writer_runs = options.monitor && !options.sim;
  return monitor;
}

MonitorLog::MonitorLog(const std::string& path, Reporter& reporter) {
  if (path.empty()) return;
  // Appending keeps what earlier runs logged, and binary mode keeps each '\n' a single byte on
  // Windows too.
  file_.open(path, std::ios::out | std::ios::app | std::ios::binary);
  if (file_.is_open()) return;
  ok_ = false;
  ReportError(reporter, -1, {}, std::string(text::kErrorWriting) + path, std::strerror(errno));
}

ExitCode MonitorLines(const std::vector<std::string>& ports, const std::vector<link::SerialLine*>& lines,
                      const Options& options, MonitorLog& log, const std::atomic<bool>& cancel) {
  std::vector<MonitoredPort> monitored;
  for (std::size_t i = 0; i < ports.size() && i < lines.size(); ++i) {
    // Name and line are paired before nulls are dropped, so they stay matched; the monitor numbers
    // only what is left: of {A, null, C}, C becomes board 1.
    if (lines[i] != nullptr) monitored.push_back({ports[i], lines[i]});
  }
  // MonitorIo only refers to the keyboard, so it has to live here until RunMonitor returns.
  const std::unique_ptr<Keyboard> keyboard = OpenStandardInput();
  if (options.monitor_raw) WriteOutputUnchanged();
  MonitorIo io{std::cout, std::cerr, *keyboard, ViewOf(options.output), log.stream()};
  return RunMonitor(monitored, MonitorOptionsOf(options), io, cancel);
}

ExitCode MonitorOnly(const Options& options, Reporter& reporter, MonitorLog& log, const std::atomic<bool>& cancel) {
  std::vector<std::unique_ptr<link::SerialLine>> opened;
  std::vector<link::SerialLine*> lines;
  for (std::size_t i = 0; i < options.ports.size(); ++i) {
    const std::string& port = options.ports[i];
    link::PortOpenError why = link::PortOpenError::kNone;
    std::unique_ptr<link::SerialLine> line = link::OpenNativePortWithReason(port, why);
    if (!line) {
      ReportError(reporter, static_cast<int>(i), port, std::string(link::text::kErrorOpening) + port,
                  PortOpenReason(why));
      return ExitCode::kPort;
    }
    line->Setup();
    lines.push_back(line.get());
    // Moving the owner leaves the line where it is, so the pointer in `lines` stays valid while
    // `opened` lives.
    opened.push_back(std::move(line));
  }
  return MonitorLines(options.ports, lines, options, log, cancel);
}

}  // namespace zq::cli
