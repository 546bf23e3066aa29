// zq5826-sim: a virtual ZQ5826 board in boot mode behind a pseudo-terminal.
//
// The first line of standard output is the path of the board's terminal (also reachable through
// --link PATH). Open it like a serial port: the board answers as the chip's boot program does, runs
// the program downloaded to it, and programs its flash memory. SIGINT or SIGTERM ends the program
// cleanly, writing the flash contents with --dump FILE. SIGHUP resets the board into boot mode, as
// the reset button does with the mode pins set for boot mode (the flash keeps its contents until
// the boot program erases it); it also empties the terminal both ways and ends a host's exclusive
// use of it.
//
// With --run FILE the board instead has the image of FILE in its flash and starts in user mode:
// the firmware runs with serial channel 1 on the terminal until it halts, sleeps for good, stops the
// CPU, or --stop-after's simulated time is up; the exit status says which (exit_codes.h), and the
// CPU's state goes to standard error. SIGHUP then resets it in user mode. With --sci0 PATH serial
// channel 0 has a second terminal of its own, linked at PATH.
//
// In either mode --vcd FILE records the pins, the serial lines and the interrupt requests as a Value
// Change Dump, --stimulus FILE drives pins at simulated times (sim/chip/stimulus.h), and
// --trace-ports prints every pin change to standard error.
//
// --scenario FILE runs a scenario (sim/scenario/scenario_file.h) on the firmware of --run, and
// --expect-text TEXT (repeatable, in order) and --fail-text TEXT check SCI1's output from the command
// line, within --timeout's simulated time: unpaced, with no terminal for SCI1, the board stopping
// where the last step held or one failed; --junit FILE and --json report the steps.
//
// --gdb PORT serves GDB's remote protocol on 127.0.0.1:PORT (--gdb - on standard input and output,
// where then only the protocol goes to standard output): the chip waits before its first
// instruction for GDB (gdb_server.h).

#include <sys/stat.h>
#include <unistd.h>

#include <CLI/CLI.hpp>
#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <memory>
#include <iterator>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "image/elf_file.h"
#include "image/image_buffer.h"
#include "image/image_load.h"
#include "sim/chip/board.h"
#include "sim/chip/board_signals.h"
#include "sim/chip/dump_file.h"
#include "sim/chip/flash.h"
#include "sim/chip/ports.h"
#include "sim/chip/stimulus.h"
#include "sim/chip/vcd_writer.h"
#include "sim/cpu/bus.h"
#include "sim/scenario/report.h"
#include "sim/scenario/scenario_file.h"
#include "sim/scenario/session.h"
#include "tools/zq5826-sim/checks.h"
#include "tools/zq5826-sim/exit_codes.h"
#include "tools/zq5826-sim/gdb_server.h"
#include "tools/zq5826-sim/pty_board.h"
#include "tools/zq5826-sim/run_end.h"

namespace {

zq::sim::tool::SessionRequests g_requests;

void OnStop(int) { g_requests.stop = 1; }
void OnReset(int) { g_requests.reset = 1; }

// Points `link` at `target`, replacing a stale symbolic link but never any other file.
bool MakeLink(const std::string& link, const std::string& target, std::string* error) {
  struct stat st {};
  if (lstat(link.c_str(), &st) == 0) {
    if (!S_ISLNK(st.st_mode)) {
      *error = link + " exists and is not a symbolic link";
      return false;
    }
    unlink(link.c_str());
  }
  if (symlink(target.c_str(), link.c_str()) != 0) {
    *error = "cannot link " + link + ": " + std::strerror(errno);
    return false;
  }
  return true;
}

// A terminal for a serial channel, with a symbolic link `link` to it; false after saying why.
bool OpenLinkedTerminal(zq::sim::tool::BoardTerminal& terminal, const std::string& link) {
  std::string error;
  if (terminal.Open(&error) && MakeLink(link, terminal.path(), &error)) return true;
  std::fprintf(stderr, "zq5826-sim: %s\n", error.c_str());
  return false;
}

// SIGINT and SIGTERM end the run (its files written), and with `reset_on_hangup` SIGHUP resets the
// board; a reader of the output that goes away does not end the program.
void HandleSignals(bool reset_on_hangup) {
  struct sigaction sa {};
  sa.sa_handler = OnStop;
  sigemptyset(&sa.sa_mask);
  sigaction(SIGINT, &sa, nullptr);
  sigaction(SIGTERM, &sa, nullptr);
  if (reset_on_hangup) {
    sa.sa_handler = OnReset;
    sigaction(SIGHUP, &sa, nullptr);
  }
  std::signal(SIGPIPE, SIG_IGN);
}

// Reads a line fault given as DIRECTION:INDEX:KIND[:VALUE], e.g. "to-host:772:delay:6000" (VALUE is
// the delay in ms, or the byte for replace and noise; "noise-break" also breaks the stop bit).
bool ParseFault(const std::string& text, zq::sim::LineFault* fault, std::string* error) {
  using K = zq::sim::LineFault::Kind;
  std::vector<std::string> parts;
  std::size_t start = 0;
  for (;;) {
    const std::size_t colon = text.find(':', start);
    parts.push_back(text.substr(start, colon - start));
    if (colon == std::string::npos) break;
    start = colon + 1;
  }
  *error = "bad fault \"" + text +
           "\": expected to-host|to-chip:INDEX:drop|silence|replace|noise|noise-break|duplicate|delay[:VALUE]";
  if (parts.size() < 3 || parts.size() > 4) return false;
  if (parts[0] == "to-host") {
    fault->direction = zq::sim::Direction::kToHost;
  } else if (parts[0] == "to-chip") {
    fault->direction = zq::sim::Direction::kToChip;
  } else {
    return false;
  }
  try {
    std::size_t used = 0;
    fault->index = std::stoull(parts[1], &used, 0);
    if (used != parts[1].size()) return false;
    double value = 0;
    if (parts.size() == 4) {
      value = std::stod(parts[3], &used);
      if (used != parts[3].size() || value < 0) return false;
    }
    const std::string& kind = parts[2];
    if (kind == "drop") {
      fault->kind = K::kDrop;
    } else if (kind == "silence") {
      fault->kind = K::kSilence;
    } else if (kind == "duplicate") {
      fault->kind = K::kDuplicate;
    } else if (kind == "delay") {
      fault->kind = K::kDelay;
      fault->delay_ms = value;
    } else if (kind == "replace" || kind == "noise" || kind == "noise-break") {
      if (value > 255) return false;
      fault->kind = kind == "replace" ? K::kReplace : K::kNoise;
      fault->value = static_cast<std::uint8_t>(value);
      fault->break_stop_bit = kind == "noise-break";
    } else {
      return false;
    }
  } catch (const std::exception&) {
    return false;
  }
  return true;
}

// Keeps what the loads show in their error box, for the message of a failed load.
class LoadErrorBox final : public zq::image::ErrorBox {
 public:
  void ShowError(const std::string& text) override { shown += text; }
  std::string shown;
};

// Loads the --run file into the image buffer; false after saying why on standard error. An ELF
// file's symbols go to `symbols`.
bool LoadFirmware(const std::string& path, zq::image::SymbolNames* symbols) {
  LoadErrorBox box;
  zq::image::LoadReport report;
  zq::image::LoadOptions options;
  options.report = &report;
  options.path_text = zq::image::PathText::kUtf8;
  const zq::image::LoadedImage loaded = zq::image::LoadImageFile(path, zq::image::ImageFormat::kAuto, box, options);
  if (loaded.length >= 0) {
    if (loaded.format == zq::image::ImageFormat::kElf) {
      std::ifstream in(path, std::ios::binary);
      const std::vector<std::uint8_t> bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
      *symbols = zq::image::SymbolNames(zq::image::ReadElfSymbols(bytes));
    }
    return true;
  }
  std::string why = zq::image::LoadProblemText(report, loaded.format);
  if (why.empty()) why = box.shown;
  std::fprintf(stderr, "zq5826-sim: Error reading %s: %s\n", path.c_str(), why.c_str());
  return false;
}

// Reads the --stimulus file; false after saying why on standard error.
bool LoadStimulus(const std::string& path, double clock_hz, std::vector<zq::sim::PinDrive>* drives) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  if (!in) {
    std::fprintf(stderr, "zq5826-sim: cannot read %s: %s\n", path.c_str(), std::strerror(errno));
    return false;
  }
  zq::sim::StimulusParse parsed = zq::sim::ParseStimulus(text.str(), clock_hz);
  if (!parsed.error.empty()) {
    std::fprintf(stderr, "zq5826-sim: %s: %s\n", path.c_str(), parsed.error.c_str());
    return false;
  }
  *drives = std::move(parsed.drives);
  return true;
}

// --trace-ports: each pin change as "TIME ms PIN LEVEL" on standard error.
class PortTrace final : public zq::sim::PinListener {
 public:
  explicit PortTrace(const zq::sim::Board& board) : board_(board) {}
  void OnPin(int pin, zq::sim::PinLevel level, zq::sim::States at) override {
    std::fprintf(stderr, "zq5826-sim: %.6f ms %s %c\n", board_.StatesToMilliseconds(at),
                 zq::sim::Ports::Name(pin).c_str(), static_cast<char>(level));
  }

 private:
  const zq::sim::Board& board_;
};

// What every run ends with: the flash procedure's violations and the bus faults on standard error,
// the VCD file finished, the --dump file written, and the board's time. Returns `status`, or the
// setup status when a file could not be written.
int FinishRun(zq::sim::Board& board, zq::sim::BoardSignals* signals, zq::sim::VcdWriter* vcd,
              const std::string& vcd_path, const std::string& dump, int status) {
  using zq::sim::tool::ExitCode;
  const auto& violations = board.FlashViolations();
  if (!violations.empty()) {
    std::fprintf(stderr, "zq5826-sim: %llu flash procedure violation(s), the first:\n",
                 static_cast<unsigned long long>(board.FlashViolationCount()));
    for (std::size_t i = 0; i < violations.size() && i < 5; ++i) {
      std::fprintf(stderr, "  %.3f ms: %s (%s)\n", board.StatesToMilliseconds(violations[i].at),
                   zq::sim::ToString(violations[i].kind).c_str(), violations[i].detail.c_str());
    }
  }
  const auto& bus_faults = board.bus().Faults();
  if (!bus_faults.empty()) {
    std::fprintf(stderr,
                 "zq5826-sim: %llu access(es) to unmapped or read-only addresses, the first at "
                 "%.3f ms, address 0x%06X\n",
                 static_cast<unsigned long long>(board.bus().FaultCount()),
                 board.StatesToMilliseconds(bus_faults[0].at), static_cast<unsigned>(bus_faults[0].address));
  }
  if (signals != nullptr) {
    signals->Finish();
    if (vcd->Failed()) {
      std::fprintf(stderr, "zq5826-sim: cannot write %s\n", vcd_path.c_str());
      status = zq::sim::tool::ToInt(ExitCode::kSetup);
    }
  }
  if (!dump.empty()) {
    const int dump_error = zq::sim::WriteDumpFile(dump, board.FlashContents(), zq::sim::Board::kFlashSize);
    if (dump_error != 0) {
      std::fprintf(stderr, "zq5826-sim: cannot write %s: %s\n", dump.c_str(), std::strerror(dump_error));
      status = zq::sim::tool::ToInt(ExitCode::kSetup);
    }
  }
  std::fprintf(stderr, "zq5826-sim: stopped after %.3f s of board time\n",
               board.StatesToMilliseconds(board.Now()) / 1000.0);
  return status;
}

// What the command line asks of the checks: --scenario, --expect-text, --fail-text and their reports.
struct CheckOptions {
  std::vector<std::string> scenario_paths;
  std::vector<std::string> expect_texts;
  std::vector<std::string> fail_texts;
  std::string timeout_text;
  std::string junit_path;
  bool json = false;
};

// The checks, with what the command line gave beside them.
struct ChecksRequest {
  CheckOptions checks;
  std::string sci0_link;
  zq::sim::tool::SessionOptions options;
  bool trace_ports = false;
  std::vector<zq::sim::PinDrive> drives;
  std::unique_ptr<std::FILE, int (*)(std::FILE*)> vcd_file;
  std::string vcd_path;
  std::string dump;
  double speed = 0;  // simulated seconds per wall second; 0: unpaced
};

namespace scenario = zq::sim::scenario;

// One scenario's run on a board of its own, with what the command line gave beside it (the terminal
// of SCI0, the waveform, the stimulus, the traces). Returns the run and sets *status.
scenario::SessionResult RunOneCheck(const ChecksRequest& request, const scenario::Scenario& checks,
                                    zq::sim::tool::BoardTerminal* sci0, int* status) {
  using zq::sim::tool::ExitCode;
  using zq::sim::tool::ToInt;
  const double clock_hz = request.options.board.clock_hz;
  zq::sim::Board board(request.options.board);
  std::unique_ptr<zq::sim::VcdWriter> vcd;
  std::unique_ptr<zq::sim::BoardSignals> signals;
  if (request.vcd_file) {
    vcd = std::make_unique<zq::sim::VcdWriter>(request.vcd_file.get());
    signals = std::make_unique<zq::sim::BoardSignals>(board, *vcd);
  }
  PortTrace port_trace(board);
  if (request.trace_ports) board.ports().AddListener(&port_trace);
  board.SetPinDrives(request.drives, [clock_hz](const zq::sim::PinDrive& d) {
    std::fprintf(stderr, "zq5826-sim: %s\n", zq::sim::OutputDrivenText(d, clock_hz).c_str());
  });
  if (request.options.trace) {
    const zq::image::SymbolNames* symbols = request.options.symbols;
    board.SetLineObserver(
        [&board, symbols](zq::sim::Direction d, std::uint8_t byte, zq::sim::States at, bool framing_error) {
          std::fputs(zq::sim::tool::LineTraceText(board, d, byte, at, framing_error, symbols).c_str(), stderr);
        });
  }
  std::copy(zq::image::ImageBuffer().begin(), zq::image::ImageBuffer().end(), board.flash().MutableContents());
  board.PowerOnUserMode();
  std::fprintf(stderr, "zq5826-sim: scenario \"%s\" (%zu step(s)) on the board in user mode (%.0f Hz clock)\n",
               checks.name.c_str(), checks.steps.size(), clock_hz);

  zq::sim::tool::BesideScenario beside(board, sci0, request.speed);
  scenario::SessionOptions session;
  session.json = request.checks.json;
  session.status = [](scenario::Outcome o) { return ToInt(zq::sim::tool::ExitCodeFor(o)); };
  session.also = &beside;
  session.slice = beside.Slice();
  session.stopped = [] { return g_requests.stop != 0; };
  scenario::SessionResult result = scenario::RunSession(board, checks, session);
  board.SetLineObserver(nullptr);
  if (request.trace_ports) board.ports().RemoveListener(&port_trace);
  if (result.run.outcome != scenario::Outcome::kPassed && signals) {
    std::fprintf(stderr, "zq5826-sim: the waveform of the failed run is kept in %s\n", request.vcd_path.c_str());
  }
  *status = FinishRun(board, signals.get(), vcd.get(), request.vcd_path, request.dump, result.status);
  return result;
}

// Runs the checks on the firmware in the image buffer, each scenario on a fresh board, all of them
// however the others end; returns the exit status of the first that failed (or 0).
int RunChecks(const ChecksRequest& request) {
  using zq::sim::tool::ExitCode;
  using zq::sim::tool::ToInt;
  const double clock_hz = request.options.board.clock_hz;
  std::optional<zq::sim::States> timeout;
  if (!request.checks.timeout_text.empty()) {
    timeout = scenario::ParseDuration(request.checks.timeout_text, clock_hz);
    if (!timeout || *timeout == 0) {
      std::fprintf(stderr, "zq5826-sim: bad --timeout \"%s\": a time with its unit s, ms, us or ns, e.g. 500ms\n",
                   request.checks.timeout_text.c_str());
      return ToInt(ExitCode::kUsage);
    }
  }
  std::vector<scenario::Scenario> all;
  std::vector<std::string> suites;
  for (const std::string& path : request.checks.scenario_paths) {
    scenario::LoadResult loaded = scenario::LoadScenarioFile(path, clock_hz);
    if (!loaded.scenario) {
      std::fprintf(stderr, "zq5826-sim: %s\n", loaded.error.c_str());
      return ToInt(ExitCode::kFile);
    }
    if (timeout) loaded.scenario->timeout = *timeout;
    for (const std::string& t : request.checks.fail_texts) loaded.scenario->fail_texts.push_back(t);
    all.push_back(std::move(*loaded.scenario));
    suites.push_back(path);
  }
  if (all.empty()) {
    all.push_back(zq::sim::tool::CommandLineChecks(
        request.checks.expect_texts, request.checks.fail_texts,
        timeout.value_or(static_cast<zq::sim::States>(scenario::kDefaultTimeoutSeconds * clock_hz))));
    suites.emplace_back("zq5826-sim");
  }

  zq::sim::tool::BoardTerminal sci0_terminal;
  if (!request.sci0_link.empty() && !OpenLinkedTerminal(sci0_terminal, request.sci0_link)) {
    return ToInt(ExitCode::kSetup);
  }
  // Ctrl-C and SIGTERM end the checks where they are, with the reports and the waveform written.
  HandleSignals(false);
  std::vector<scenario::SessionResult> results;
  results.reserve(all.size());
  int status = 0;
  for (const scenario::Scenario& checks : all) {
    if (g_requests.stop) break;
    int one = 0;
    results.push_back(RunOneCheck(request, checks, request.sci0_link.empty() ? nullptr : &sci0_terminal, &one));
    if (status == 0) status = one;
  }
  if (!request.sci0_link.empty()) unlink(request.sci0_link.c_str());
  if (!request.checks.junit_path.empty()) {
    std::vector<scenario::ReportedRun> runs;
    for (std::size_t i = 0; i < results.size(); ++i) runs.push_back({suites[i], &all[i], &results[i].run});
    const std::string report_error = scenario::WriteJunitReport(request.checks.junit_path, runs);
    if (!report_error.empty()) {
      std::fprintf(stderr, "zq5826-sim: %s\n", report_error.c_str());
      if (status == 0) status = ToInt(ExitCode::kSetup);
    }
  }
  return status;
}

}  // namespace

int main(int argc, char** argv) {
  using zq::sim::tool::ExitCode;
  using zq::sim::tool::ToInt;
  CLI::App app{"zq5826-sim: a virtual ZQ5826 board in boot mode on a pseudo-terminal"};
  app.set_version_flag("--version", "zq5826-sim " ZQ_VERSION);
  app.footer(zq::sim::tool::kExitCodesHelp);
  std::string link;
  std::string sci0_link;
  std::string dump;
  std::string firmware;
  double stop_after_s = 0;
  bool wait_for_host = false;
  zq::sim::tool::SessionOptions options;
  unsigned load_address = 0xFFF300;
  app.add_option("--link", link, "make a symbolic link PATH to the board's terminal");
  app.add_option("--sci0", sci0_link,
                 "give serial channel 0 a second terminal, with a symbolic link PATH to it (paced as the first)");
  app.add_option("--dump", dump, "write the 128 KiB flash contents to FILE at exit");
  app.add_option("--speed", options.speed, "virtual seconds per wall second (default 1)")->check(CLI::PositiveNumber);
  app.add_flag("--fast", options.fast, "run unpaced while the board has work from the host");
  app.add_flag("--trace", options.trace, "log every byte on the line to standard error");
  CLI::Option* run_after = app.add_flag(
      "--run-after", options.run_after,
      "once the downloaded program halts, reset in user mode and print what the programmed code sends on serial "
      "channel 1");
  CLI::Option* run = app.add_option(
      "--run", firmware,
      "start in user mode with FILE (S-records, Intel HEX or binary, read as zq5826-flash reads it) in flash, "
      "without a flashing run; ends when the firmware halts");
  CLI::Option* stop_after = app.add_option("--stop-after", stop_after_s,
                                           "with --run or --run-after: end the firmware's run after SECONDS of "
                                           "simulated time, with the CPU's state on standard error")
                                ->check(CLI::NonNegativeNumber);
  app.add_flag("--wait-for-host", wait_for_host,
               "with --run: power the board on only once a program has opened the terminal, so that it sees "
               "the firmware's first bytes")
      ->needs(run);
  app.add_option("--clock", options.board.clock_hz, "system clock in Hz (default 16000000)")
      ->check(CLI::Range(1e5, 1e8));
  app.add_option("--vref", options.board.analog_reference_volts,
                 "the A/D converter's reference voltage in V: an input at it reads 1023 (default 3.3)")
      ->check(CLI::Range(0.5, 10.0));
  CLI::Option* load_at = app.add_option("--load-address", load_address, "where the boot program stores the download")
                             ->check(CLI::Range(0xFFEF20u, 0xFFF6FFu));
  std::string vcd_path;
  std::string stimulus_path;
  bool trace_ports = false;
  app.add_option(
      "--vcd", vcd_path,
      "write the port pins (IRQ0-IRQ5 and the timer's pins among them), NMI, serial lines and interrupt requests "
      "to FILE as a Value "
      "Change Dump (simulated time in ns)");
  app.add_option("--stimulus", stimulus_path,
                 "drive input pins, NMI and IRQ0-IRQ5 and the analogue inputs AN0-AN7 at simulated times from "
                 "FILE (lines TIME PIN VALUE, e.g. \"1.5ms P4.2 1\", \"2ms AN0 1.65V\"; see the manual page)");
  app.add_flag("--trace-ports", trace_ports, "print every pin change (time, pin, level) to standard error");
  std::string gdb;
  bool gdb_wait = false;
  CLI::Option* gdb_option =
      app.add_option("--gdb", gdb,
                     "serve GDB's remote protocol on 127.0.0.1:PORT (0: a free port, printed on standard error), or on "
                     "standard input and output with \"-\"; the chip waits before its first instruction for GDB");
  app.add_flag("--gdb-wait", gdb_wait,
               "when GDB's connection drops, keep the chip stopped and wait for the next one (default: end)")
      ->needs(gdb_option);
  std::vector<std::string> faults;
  app.add_option("--fault", faults,
                 "line fault DIRECTION:INDEX:KIND[:VALUE] (to-host|to-chip; drop, silence, replace, noise, "
                 "noise-break, duplicate, delay; VALUE: the byte, or the delay in ms); repeatable");
  app.add_option("--adapter-latency", options.board.adapter_latency_ms,
                 "hold the board's bytes as a USB-serial adapter does: until MS ms have passed since the "
                 "oldest one not yet delivered, or at once when 62 are waiting (default 0: none)")
      ->check(CLI::Range(0.0, 1000.0));
  app.add_flag("--strict-bus", options.board.strict_bus,
               "stop the CPU at an access to an unmapped address or to a module the chip does not have "
               "(each such address, and each register of a module not modelled, is logged once anyway)");
  CLI::Option* erase_fails = app.add_flag("--erase-fails", options.board.boot.erase_fails,
                                          "the boot program's erase fails: it answers 0xFF and stops");
  CLI::Option* erase_ms =
      app.add_option("--erase-ms", options.board.boot.erase_ms, "time the erase takes (default 60 ms)")
          ->check(CLI::Range(0.0, 60000.0));
  CheckOptions checks;
  CLI::Option* scenario_option =
      app.add_option("--scenario", checks.scenario_paths,
                     "with --run: run the scenario of FILE (YAML: name, timeout, steps) on the firmware, unpaced "
                     "and without a terminal for serial channel 1; repeatable, each on a fresh board; see the "
                     "manual page")
          ->type_name("FILE")
          ->needs(run);
  CLI::Option* expect_option = app.add_option("--expect-text", checks.expect_texts,
                                              "with --run: TEXT must arrive on serial channel 1 (repeatable: "
                                              "all of them, in order); the run ends once they have")
                                   ->needs(run);
  CLI::Option* fail_option = app.add_option("--fail-text", checks.fail_texts,
                                            "with --run: TEXT arriving on serial channel 1 fails the run at once")
                                 ->needs(run);
  CLI::Option* timeout_option = app.add_option("--timeout", checks.timeout_text,
                                               "the checks' or the scenario's limit in simulated time, e.g. 500ms "
                                               "or 2s (default 30 s, or the scenario's own)")
                                    ->type_name("DURATION");
  CLI::Option* junit_option =
      app.add_option("--junit", checks.junit_path, "write a JUnit XML report of the checks to FILE")->type_name("FILE");
  CLI::Option* json_option =
      app.add_flag("--json", checks.json, "print the checks' events as JSON, one object per line");
  scenario_option->excludes(expect_option);
  for (CLI::Option* check_only : {timeout_option, junit_option, json_option}) {
    check_only->needs(run);
  }
  // A board started in user mode never runs the boot program: its options would do nothing.
  for (CLI::Option* boot_only : {run_after, load_at, erase_fails, erase_ms}) run->excludes(boot_only);
  bool checking = false;
  try {
    app.parse(argc, argv);
    if (stop_after->count() > 0 && run->count() == 0 && run_after->count() == 0) {
      throw CLI::ValidationError("--stop-after", "needs --run or --run-after: it ends the firmware's run");
    }
    checking = scenario_option->count() + expect_option->count() + fail_option->count() > 0;
    if (!checking) {
      for (CLI::Option* o : {timeout_option, junit_option, json_option}) {
        if (o->count() > 0) {
          throw CLI::ValidationError(o->get_name(), "needs --scenario, --expect-text or --fail-text");
        }
      }
    } else {
      if (checks.scenario_paths.size() > 1 && !vcd_path.empty()) {
        throw CLI::ValidationError("--vcd", "records one board: give one --scenario with it");
      }
      // The checks run the board by themselves: no terminal for serial channel 1, no debugger.
      for (CLI::Option* o : {stop_after, gdb_option, app.get_option("--link"), app.get_option("--wait-for-host")}) {
        if (o->count() > 0) {
          throw CLI::ValidationError(o->get_name(), "cannot go with --scenario, --expect-text or --fail-text");
        }
      }
    }
  } catch (const CLI::ParseError& e) {
    // --help and --version end with 0; every error in the command line ends with 2, as a bad
    // --fault does, so that scripts can tell a usage error from a board that could not be made.
    return app.exit(e) == 0 ? 0 : ToInt(ExitCode::kUsage);
  }
  int gdb_port = -1;
  const bool gdb_pipe = gdb == "-";
  if (!gdb.empty() && !gdb_pipe) {
    try {
      std::size_t used = 0;
      gdb_port = std::stoi(gdb, &used, 10);
      if (used != gdb.size() || gdb_port < 0 || gdb_port > 65535) throw std::out_of_range(gdb);
    } catch (const std::exception&) {
      std::fprintf(stderr, "zq5826-sim: bad --gdb \"%s\": expected a port number 0-65535 or -\n", gdb.c_str());
      return ToInt(ExitCode::kUsage);
    }
  }
  // On GDB's pipe, standard output carries the protocol: everything else goes to standard error.
  std::FILE* out = gdb_pipe ? stderr : stdout;
  options.board.boot.load_address = load_address;
  options.run = run->count() > 0;
  if (stop_after->count() > 0) options.stop_after_s = stop_after_s;
  for (const std::string& text : faults) {
    zq::sim::LineFault fault;
    std::string error;
    if (!ParseFault(text, &fault, &error)) {
      std::fprintf(stderr, "zq5826-sim: %s\n", error.c_str());
      return ToInt(ExitCode::kUsage);
    }
    options.board.line_faults.push_back(fault);
  }
  static_assert(zq::image::kImageSize == zq::sim::Board::kFlashSize);
  zq::image::SymbolNames symbols;
  if (options.run && !LoadFirmware(firmware, &symbols)) return ToInt(ExitCode::kFile);
  if (!symbols.empty()) options.symbols = &symbols;
  std::vector<zq::sim::PinDrive> drives;
  if (!stimulus_path.empty() && !LoadStimulus(stimulus_path, options.board.clock_hz, &drives)) {
    return ToInt(ExitCode::kFile);
  }
  std::unique_ptr<std::FILE, int (*)(std::FILE*)> vcd_file(nullptr, std::fclose);
  if (!vcd_path.empty()) {
    vcd_file.reset(std::fopen(vcd_path.c_str(), "w"));
    if (!vcd_file) {
      std::fprintf(stderr, "zq5826-sim: cannot write %s: %s\n", vcd_path.c_str(), std::strerror(errno));
      return ToInt(ExitCode::kSetup);
    }
  }

  if (checking) {
    const double speed = app.get_option("--speed")->count() > 0 ? options.speed : 0.0;
    return RunChecks(ChecksRequest{std::move(checks), sci0_link, options, trace_ports, std::move(drives),
                                   std::move(vcd_file), vcd_path, dump, speed});
  }

  zq::sim::tool::BoardTerminal terminal;
  std::string error;
  if (!terminal.Open(&error)) {
    std::fprintf(stderr, "zq5826-sim: %s\n", error.c_str());
    return ToInt(ExitCode::kSetup);
  }
  if (!link.empty() && !MakeLink(link, terminal.path(), &error)) {
    std::fprintf(stderr, "zq5826-sim: %s\n", error.c_str());
    return ToInt(ExitCode::kSetup);
  }

  zq::sim::tool::BoardTerminal sci0_terminal;
  if (!sci0_link.empty() && !OpenLinkedTerminal(sci0_terminal, sci0_link)) {
    if (!link.empty()) unlink(link.c_str());
    return ToInt(ExitCode::kSetup);
  }
  HandleSignals(true);

  std::fprintf(out, "%s\n", terminal.path().c_str());
  std::fflush(out);
  std::fprintf(stderr, "zq5826-sim: board in %s mode on %s (%.0f Hz clock)\n", options.run ? "user" : "boot",
               terminal.path().c_str(), options.board.clock_hz);

  zq::sim::Board board(options.board);
  std::unique_ptr<zq::sim::VcdWriter> vcd;
  std::unique_ptr<zq::sim::BoardSignals> signals;
  if (vcd_file) {
    vcd = std::make_unique<zq::sim::VcdWriter>(vcd_file.get());
    signals = std::make_unique<zq::sim::BoardSignals>(board, *vcd);
  }
  PortTrace port_trace(board);
  if (trace_ports) board.ports().AddListener(&port_trace);
  const double clock_hz = options.board.clock_hz;
  board.SetPinDrives(std::move(drives), [clock_hz](const zq::sim::PinDrive& d) {
    std::fprintf(stderr, "zq5826-sim: %s\n", zq::sim::OutputDrivenText(d, clock_hz).c_str());
  });
  zq::sim::tool::SessionEnd end = zq::sim::tool::SessionEnd::kStopRequested;
  bool user_mode = false;
  bool stop_reported = false;
  if (options.run) {
    std::copy(zq::image::ImageBuffer().begin(), zq::image::ImageBuffer().end(), board.flash().MutableContents());
  } else {
    board.PowerOnBootMode();
  }
  std::unique_ptr<zq::sim::tool::GdbServer> gdb_server;
  if (!gdb.empty()) {
    gdb_server = std::make_unique<zq::sim::tool::GdbServer>(board, gdb_wait, stderr);
    gdb_server->WatchStopRequest(&g_requests.stop);
    if (gdb_pipe) {
      gdb_server->UsePipe();
    } else if (!gdb_server->Listen(gdb_port, &error)) {
      std::fprintf(stderr, "zq5826-sim: %s\n", error.c_str());
      if (!link.empty()) unlink(link.c_str());
      if (!sci0_link.empty()) unlink(sci0_link.c_str());
      return ToInt(ExitCode::kSetup);
    }
  }
  if (!wait_for_host || terminal.WaitForHost(g_requests.stop)) {
    zq::sim::tool::Session session(board, terminal, options, out, stderr);
    if (!sci0_link.empty()) session.AttachSci0(&sci0_terminal);
    if (gdb_server) {
      session.AttachDebugger(gdb_server.get());
      gdb_server->SetChipReset([&session] { session.ResetNow(); });
    }
    end = session.Run(&g_requests);
    if (gdb_server) gdb_server->SetChipReset(nullptr);
    user_mode = session.user_mode();
    stop_reported = session.stop_reported();
  }
  if (user_mode) {
    // A stopped CPU's reason was logged when it stopped.
    if (end != zq::sim::tool::SessionEnd::kFault || !stop_reported)
      std::fprintf(stderr, "zq5826-sim: %s\n", zq::sim::tool::EndText(end, board, options).c_str());
    std::fprintf(stderr, "%s", zq::sim::tool::CpuStateText(board, options.symbols).c_str());
  }

  int status = ToInt(zq::sim::tool::ExitCodeFor(end));
  if (!link.empty()) unlink(link.c_str());
  if (!sci0_link.empty()) unlink(sci0_link.c_str());
  return FinishRun(board, signals.get(), vcd.get(), vcd_path, dump, status);
}
