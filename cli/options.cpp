/*
 * Turns the command line into an Options value, or into the exit code to end with. The helpers at
 * the top build help texts, the accepted format names and the value checks, mostly from the image
 * format table and the link constants. ParseCommandLine first binds each option to a field or a
 * local, then declares which options need or exclude each other, and then lets CLI11 parse. Rules
 * that CLI11 cannot declare are tested after the parse and thrown as the same error type, so one
 * handler turns all of them into an outcome. Values held in locals are folded into the result
 * last.
 */
#include "cli/options.h"

#include <CLI/CLI.hpp>
#include <map>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "cli/texts.h"
#include "link/phases.h"
#include "link/port.h"

namespace zq::cli {
namespace {

// The exit codes table of the help text; kept next to the parser so that --help always matches.
constexpr const char* kExitCodesHelp =
    "Exit codes: 0 success, 1 internal error, 2 usage, 3 file (cannot read the file or the --scenario\n"
    "file, or write the --sim-dump file), 4 port (cannot open), 5 boot handshake, 6 loader transfer, 7\n"
    "flash contents transfer, 8 verify (--verify or --sim: flash differs from the image), 9 cancelled\n"
    "(Ctrl-C; in the monitor: quit before the --monitor-until text came); --sim --scenario: 10 an\n"
    "expectation was not met, 11 a fail text arrived, 12 timed out; 13 monitor timeout\n"
    "(--monitor-timeout), 14 port lost (the port went away during the monitor). With several -p the\n"
    "worst outcome is reported.";

// The names --format takes: auto, then each row of the format table.
std::vector<std::string> FormatNames() {
  // "auto" is no row of the table, so it is put in by hand. The list feeds the IsMember check, so
  // a new table row becomes a valid --format value with no edit here.
  std::vector<std::string> names{std::string(image::FormatName(Format::kAuto))};
  for (const image::FormatRow& row : image::Formats()) names.emplace_back(row.name);
  return names;
}

// FILE's help from the format table: "Intel HEX (.hex, .ihx), raw binary (.bin) or ... file to program".
std::string FileHelp() {
  const std::span<const image::FormatRow> rows = image::Formats();
  std::string help;
  for (std::size_t i = 0; i < rows.size(); ++i) {
    // With three rows, i = 1 puts ", " and i = 2, the last, puts " or ". A single row gets no
    // separator.
    if (i > 0) help += i + 1 == rows.size() ? " or " : ", ";
    help += rows[i].description;
    help += " (";
    const std::vector<std::string_view> extensions = image::ExtensionsOf(rows[i]);
    for (std::size_t k = 0; k < extensions.size(); ++k) {
      if (k > 0) help += ", ";
      help += '.';
      help += extensions[k];
    }
    help += ')';
  }
  help += " file to program";
  return help;
}

// --format's help from the format table: auto with each row's rule in the order they are tried,
// then the names.
std::string FormatHelp() {
  std::string help = "how to read FILE: auto (";
  std::string names;
  for (const image::FormatRow& row : image::Formats()) {
    // The name list doubles as the mark for the first row: it is empty only on the first pass.
    // Each name is added with ", " before it, so the list can follow the closing bracket directly:
    // "auto (A, else B), a, b".
    if (!names.empty()) help += ", else ";
    help += row.description;
    help += ' ';
    help += row.rule;
    names += ", ";
    names += row.name;
  }
  help += ')';
  help += names;
  return help;
}

// --frame-size: a multiple of the block size from one block to the second stage's frame buffer.
CLI::Validator FrameSizeCheck() {
  return CLI::Validator(
      [](const std::string& value) -> std::string {
        // Read as 64 bits wide and signed, so that a negative number, or one too large for the
        // 32-bit field, still gets this check's message.
        std::int64_t n = 0;
        const bool whole = CLI::detail::lexical_cast(value, n);
        // An empty string means accepted to CLI11; other text is the error. With the 32 and 3072
        // that the help names, 64 passes, while 48 lies in the range but leaves 16 and is refused.
        if (whole && n >= link::kBlockSize && n <= link::kMaxFrameBytes && n % link::kBlockSize == 0) return {};
        return std::string(text::kFrameSizeInvalid) + value;
      },
      "BYTES");
}

// --monitor-timeout: a number of seconds, or with a unit: 500ms, 10s, 2min, 1h.
CLI::Validator DurationUnits() {
  // The validator rewrites the text as number times factor: "500ms" becomes 0.5 and "2min" becomes
  // 120. A number without a unit stays as it is, hence seconds. Case counts, so "10S" is refused.
  return CLI::AsNumberWithUnit(std::map<std::string, double>{{"ms", 0.001}, {"s", 1.0}, {"min", 60.0}, {"h", 3600.0}},
                               CLI::AsNumberWithUnit::CASE_SENSITIVE, "UNIT");
}

}  // namespace

// CLI11 keeps references to the locals below and writes through them during the parse, so they
// must stay in place until it is done.
ParseOutcome ParseCommandLine(int argc, const char* const* argv, std::ostream& out, std::ostream& err) {
  CLI::App app{"Programs the flash memory of a ZQ5826 board in boot mode over a serial line.", "zq5826-flash"};
  app.footer(kExitCodesHelp);
  // Options start with '-' everywhere. CLI11 would also take "/name" as an option on Windows, so that
  // a file such as /Users/me/x.mot or a port path /dev/ttyS0 could not be given.
  app.allow_windows_style_options(false);
  // The two literals are joined by the compiler, so ZQ_VERSION must expand to a string literal.
  app.set_version_flag("--version", "zq5826-flash " ZQ_VERSION);

  Options options;
  std::string format = "auto";
  bool quiet = false;
  bool json = false;

  CLI::Option* file = app.add_option("FILE", options.file, FileHelp());
  CLI::Option* ports = app.add_option("-p,--port", options.ports,
                                      "serial port: COM1..COMn or a device path; repeat to program "
                                      "several boards at once");
  // Repeated -p options are all collected, but each takes exactly one value. Without the second
  // call, "-p COM1 x.mot" would take x.mot as another port instead of FILE.
  ports->take_all()->allow_extra_args(false);
  app.add_option("--format", format, FormatHelp())->check(CLI::IsMember(FormatNames()));
  app.add_flag("--strict", options.strict,
               "check S-records in full before programming: checksums, record lengths and types, S5/S6 "
               "record counts and the termination record; the first bad line is named");
  CLI::Option* sim = app.add_flag("--sim", options.sim,
                                  "program an in-process simulated board instead of a port, then "
                                  "compare its flash with the image");
  app.add_flag("--sim-realtime", options.sim_realtime, "run the simulated board at the real speed of the line")
      ->needs(sim);
  app.add_option("--sim-adapter-latency", options.sim_adapter_latency_ms,
                 "put a USB-serial adapter with this latency timer (ms) between the simulated board and the "
                 "host: it holds the board's bytes until the oldest has waited so long or 62 are waiting "
                 "(default 0: none)")
      ->check(CLI::Range(0.0, 1000.0))
      ->needs(sim);
  app.add_option("--sim-dump", options.sim_dump, "write the simulated flash (128 KiB) to this file")->needs(sim);
  CLI::Option* scenario =
      app.add_option("--scenario", options.scenario,
                     "once the simulated board is programmed, reset it into user mode and run the scenario of this "
                     "YAML file on what was programmed (see zq5826-sim(1))")
          ->needs(sim);
  app.add_option("--junit", options.junit, "write a JUnit XML report of the --scenario run to this file")
      ->needs(scenario);
  // The range check runs on a given value, not on the default. So the field can hold 0 for "no
  // switch", though --baud 0 itself is refused.
  app.add_option("--baud", options.baud,
                 "bit rate for the flash contents (switched to after the loader, with the extended "
                 "writer program); the board must make it within 2 %")
      ->check(CLI::Range(9600, 4000000));
  app.add_flag("--verify", options.verify,
               "after programming, compare a checksum of the board's flash with the image, range by "
               "range (extended writer program; a difference exits with 8)");
  app.add_option("--frame-size", options.frame_size,
                 "image bytes per frame of the extended writer program (--baud, --verify): a multiple of 32 "
                 "from 32 to 3072 (default 3072)")
      ->check(FrameSizeCheck());
  CLI::Option* quiet_flag = app.add_flag("-q,--quiet", quiet, "print nothing but errors");
  CLI::Option* json_flag = app.add_flag("--json", json, "print one JSON object per event on standard output");
  quiet_flag->excludes(json_flag);
  CLI::Option* list = app.add_flag("--list-ports", options.list_ports,
                                   "list the serial ports present, with USB ids and serial numbers");

  CLI::Option* monitor = app.add_flag("--monitor", options.monitor,
                                      "after \"Programing completed.\", keep the port and show what the board "
                                      "sends (set it to user mode and reset it); keys typed go to the board; "
                                      "Ctrl-] quits");
  CLI::Option* monitor_only =
      app.add_flag("--monitor-only", options.monitor_only, "the monitor of --monitor on -p PORT, without programming");
  double timeout = 0;
  CLI::Option* monitor_baud =
      app.add_option("--monitor-baud", options.monitor_baud, "the monitor's bit rate, 8N1 (default 9600)")
          ->check(CLI::Range(50, 4000000));
  CLI::Option* monitor_raw = app.add_flag("--monitor-raw", options.monitor_raw,
                                          "show the board's bytes unchanged (default: control characters and "
                                          "bytes that are not UTF-8 as \\xHH)");
  CLI::Option* monitor_log = app.add_option("--monitor-log", options.monitor_log,
                                            "append each line the board sends, with a time stamp (UTC), to this file")
                                 ->type_name("FILE");
  // Empty text is refused because the field is also empty when the option is absent, and the two
  // could not be told apart.
  CLI::Option* monitor_until =
      app.add_option("--monitor-until", options.monitor_until,
                     "end the monitor with exit code 0 once the board has sent this text (each board, with "
                     "several -p)")
          ->check(CLI::Validator(
              [](std::string& v) { return v.empty() ? std::string("the text is empty") : std::string(); }, ""));
  // The transform runs before the range check, so the limits are in seconds whatever the unit:
  // "0.5ms" becomes 0.0005 and is refused. The empty descriptions keep both validators out of the
  // help, which shows DURATION.
  CLI::Option* monitor_timeout =
      app.add_option("--monitor-timeout", timeout,
                     "end the monitor with exit code 13 after DURATION: seconds, or with a unit (500ms, 10s, "
                     "2min, 1h)")
          ->transform(DurationUnits().description(""))
          ->check(CLI::Range(0.001, 1e9).description(""))
          ->type_name("DURATION");
  // Each of these needs one of two options. CLI11's needs() would demand both, so the list is
  // walked after the parse instead.
  const std::vector<CLI::Option*> monitor_options = {monitor_baud, monitor_raw, monitor_log, monitor_until,
                                                     monitor_timeout};

  // An exclusion works in both directions, so each pair is declared once.
  list->excludes(file)->excludes(ports)->excludes(sim)->excludes(monitor)->excludes(monitor_only);
  sim->excludes(ports);
  monitor_only->excludes(file)->excludes(sim)->excludes(monitor);
  // A scenario drives the board's line itself.
  scenario->excludes(monitor);
  // These are looked up by name, so they must be registered above under the same spelling; an
  // unknown name throws here, outside the try block. Options that need --sim are already kept out
  // by its exclusion.
  for (const char* programming_only : {"--format", "--strict", "--baud", "--verify", "--frame-size"}) {
    monitor_only->excludes(programming_only);
  }

  try {
    app.parse(argc, argv);
    for (CLI::Option* option : monitor_options) {
      if (option->count() > 0 && !options.monitor && !options.monitor_only) {
        throw CLI::ValidationError(option->get_name(), "needs --monitor or --monitor-only");
      }
    }
    // FILE is not marked as required in CLI11, because --list-ports and --monitor-only run without
    // it.
    if (!options.list_ports && !options.monitor_only && options.file.empty()) {
      throw CLI::RequiredError("FILE");
    }
    // --monitor-only is not exempt here: it has no FILE but still needs a port.
    if (!options.list_ports && !options.sim && options.ports.empty()) {
      throw CLI::ValidationError("no board: give -p PORT (or --sim for the simulated board)");
    }
    // Two runs on one device would share its line: the second open fails at best, and a board
    // that does not refuse it would take both runs' bytes.
    std::set<std::string> seen;
    for (const std::string& port : options.ports) {
      // Ports are compared by their identity, not by the spelling given; the message quotes the
      // spelling of the repeated one.
      if (!seen.insert(link::PortIdentity(port)).second) {
        throw CLI::ValidationError(std::string(text::kPortTwice) + port);
      }
    }
  } catch (const CLI::ParseError& e) {
    // --help and --version also arrive here as exceptions, with code 0 and their text on `out`.
    // CLI11's various error codes all become the one usage code.
    const int rc = app.exit(e, out, err);
    return {std::nullopt, rc == 0 ? ExitCode::kSuccess : ExitCode::kUsage};
  }

  // The count tells a given timeout from none, so the optional stays empty without the option.
  if (monitor_timeout->count() > 0) options.monitor_timeout_s = timeout;
  options.format = image::FormatNamed(format).value_or(Format::kAuto);
  // --quiet and --json exclude each other, so the order of the tests decides nothing.
  options.output = quiet ? OutputMode::kQuiet : json ? OutputMode::kJson : OutputMode::kAuto;
  return {options, ExitCode::kSuccess};
}

}  // namespace zq::cli
