// The command line: what is accepted, what is a usage error, and what the options become.
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "cli/options.h"

namespace zq::cli {
namespace {

ParseOutcome Parse(std::vector<const char*> args, std::string* out_text = nullptr, std::string* err_text = nullptr) {
  args.insert(args.begin(), "zq5826-flash");
  std::ostringstream out, err;
  ParseOutcome outcome = ParseCommandLine(static_cast<int>(args.size()), args.data(), out, err);
  if (out_text) *out_text = out.str();
  if (err_text) *err_text = err.str();
  return outcome;
}

TEST(OptionsTest, UsageErrorsEndWithTheUsageCodeAndAMessage) {
  const std::vector<std::vector<const char*>> cases = {
      {},                                                      // no file
      {"a.mot"},                                               // no board
      {"-p", "COM1"},                                          // no file
      {"a.mot", "-p", "COM1", "--sim"},                        // a port and the simulated board
      {"a.mot", "-p", "COM1", "--sim-dump", "x"},              // dump without --sim
      {"a.mot", "-p", "COM1", "--sim-adapter-latency", "16"},  // adapter without --sim
      {"a.mot", "--sim", "--sim-adapter-latency", "-1"},
      {"a.mot", "--sim", "--sim-adapter-latency", "fast"},
      {"a.mot", "--sim", "--quiet", "--json"},
      {"a.mot", "--sim", "--format", "hex"},
      {"--list-ports", "a.mot"},
      {"a.mot", "b.mot", "--sim"},
      {"a.mot", "--sim", "--bogus"},
      // The monitor: its options need it, --monitor-only takes no file and programs nothing.
      {"a.mot", "-p", "COM1", "--monitor-until", "ok"},
      {"a.mot", "-p", "COM1", "--monitor-raw"},
      {"--monitor-only", "-p", "COM1", "a.mot"},
      {"--monitor-only", "-p", "COM1", "--baud", "500000"},
      {"--monitor-only", "--sim"},
      {"--monitor-only"},
      {"--list-ports", "--monitor"},
      {"a.mot", "-p", "COM1", "--monitor", "--monitor-until", ""},
      {"a.mot", "-p", "COM1", "--monitor", "--monitor-baud", "0"},
      {"a.mot", "--sim", "--scenario", "s.yaml", "--monitor"},
  };
  for (const auto& args : cases) {
    std::string err;
    const ParseOutcome outcome = Parse(args, nullptr, &err);
    EXPECT_FALSE(outcome.options) << ::testing::PrintToString(args);
    EXPECT_EQ(outcome.code, ExitCode::kUsage) << ::testing::PrintToString(args);
    EXPECT_FALSE(err.empty()) << ::testing::PrintToString(args);
  }
}

// Two -p that reach one device: the same name, COM names in another letter case, and on POSIX a COM
// name and its device, two links to one device, a path written another way.
TEST(OptionsTest, TheSamePortTwiceIsAUsageErrorThatNamesIt) {
  struct Case {
    std::vector<std::string> ports;
    std::string named;  // the port the message names
  };
  std::vector<Case> cases = {
      {{"/dev/ttyUSB7", "/dev/ttyUSB7"}, "/dev/ttyUSB7"},
      {{"com3", "COM2", "COM3"}, "COM3"},
  };
  std::vector<std::string> distinct = {"COM1", "COM2", "/dev/ttyUSB0"};
#ifdef _WIN32
  cases.push_back({{"COM12", "\\\\.\\com12"}, "\\\\.\\com12"});
#else
  const std::filesystem::path dir = std::filesystem::temp_directory_path() / ("zq-options-" + std::to_string(getpid()));
  std::filesystem::create_directories(dir);
  const std::string device = (dir / "ttyX").string();
  const std::string link = (dir / "by-id-link").string();
  std::ofstream(device) << "";
  std::filesystem::create_symlink(device, link);
  cases.push_back({{"COM1", "/dev/ttyS0"}, "/dev/ttyS0"});
  cases.push_back({{device, link}, link});
  cases.push_back({{"/dev/../dev/ttyUSB9", "/dev/ttyUSB9"}, "/dev/ttyUSB9"});
  distinct.push_back(device);
#endif
  for (const Case& c : cases) {
    std::vector<const char*> args = {"a.mot"};
    for (const std::string& p : c.ports) args.insert(args.end(), {"-p", p.c_str()});
    std::string err;
    const ParseOutcome outcome = Parse(args, nullptr, &err);
    EXPECT_FALSE(outcome.options) << ::testing::PrintToString(c.ports);
    EXPECT_EQ(outcome.code, ExitCode::kUsage) << ::testing::PrintToString(c.ports);
    EXPECT_NE(err.find("the same port is given twice: " + c.named), std::string::npos) << err;
  }
  std::vector<const char*> args = {"a.mot"};
  for (const std::string& p : distinct) args.insert(args.end(), {"-p", p.c_str()});
  EXPECT_TRUE(Parse(args).options);
#ifndef _WIN32
  std::filesystem::remove_all(dir);
#endif
}

TEST(OptionsTest, HelpAndVersionEndTheProgramWithSuccess) {
  std::string out;
  ParseOutcome help = Parse({"--help"}, &out);
  EXPECT_FALSE(help.options);
  EXPECT_EQ(help.code, ExitCode::kSuccess);
  EXPECT_NE(out.find("9 cancelled"), std::string::npos);  // the exit codes are documented
  ParseOutcome version = Parse({"--version"}, &out);
  EXPECT_FALSE(version.options);
  EXPECT_EQ(version.code, ExitCode::kSuccess);
  EXPECT_NE(out.find("zq5826-flash"), std::string::npos);
}

TEST(OptionsTest, AcceptedCommandLinesBecomeOptions) {
  ParseOutcome gang = Parse({"-p", "/dev/ttyUSB0", "out.bin", "-p", "COM2", "--json"});
  ASSERT_TRUE(gang.options);
  EXPECT_EQ(gang.options->file, "out.bin");
  EXPECT_EQ(gang.options->ports, (std::vector<std::string>{"/dev/ttyUSB0", "COM2"}));
  EXPECT_EQ(gang.options->output, OutputMode::kJson);
  EXPECT_EQ(gang.options->format, Format::kAuto);

  ParseOutcome sim = Parse({"--sim", "--sim-dump", "flash.bin", "--sim-realtime", "--format", "srec", "-q", "x.bin"});
  ASSERT_TRUE(sim.options);
  EXPECT_TRUE(sim.options->sim);
  EXPECT_TRUE(sim.options->sim_realtime);
  EXPECT_EQ(sim.options->sim_dump, "flash.bin");
  EXPECT_EQ(sim.options->format, Format::kSRecord);
  EXPECT_EQ(sim.options->output, OutputMode::kQuiet);
  EXPECT_EQ(sim.options->sim_adapter_latency_ms, 0.0);  // no adapter unless asked for
  ParseOutcome adapter = Parse({"--sim", "--sim-adapter-latency", "16", "x.bin"});
  ASSERT_TRUE(adapter.options);
  EXPECT_EQ(adapter.options->sim_adapter_latency_ms, 16.0);

  // Arguments that start with '/' are files and ports, also on Windows (where CLI11 would read them
  // as options such as /help).
  for (const char* file : {"/Users/me/x.mot", "/help", "/p"}) {
    ParseOutcome slash = Parse({file, "-p", "/dev/ttyS0"});
    ASSERT_TRUE(slash.options) << file;
    EXPECT_EQ(slash.options->file, file);
    EXPECT_EQ(slash.options->ports, std::vector<std::string>{"/dev/ttyS0"});
  }

  ParseOutcome list = Parse({"--list-ports"});
  ASSERT_TRUE(list.options);
  EXPECT_TRUE(list.options->list_ports);

  ParseOutcome monitor = Parse({"x.mot", "-p", "COM3", "--monitor", "--monitor-baud", "115200", "--monitor-raw",
                                "--monitor-log", "board.log", "--monitor-until", "PASS"});
  ASSERT_TRUE(monitor.options);
  EXPECT_TRUE(monitor.options->monitor);
  EXPECT_EQ(monitor.options->monitor_baud, 115200);
  EXPECT_TRUE(monitor.options->monitor_raw);
  EXPECT_EQ(monitor.options->monitor_log, "board.log");
  EXPECT_EQ(monitor.options->monitor_until, "PASS");
  EXPECT_FALSE(monitor.options->monitor_timeout_s);
  ParseOutcome alone = Parse({"--monitor-only", "-p", "COM3"});
  ASSERT_TRUE(alone.options);
  EXPECT_TRUE(alone.options->monitor_only);
  EXPECT_EQ(alone.options->monitor_baud, 9600);
  EXPECT_FALSE(alone.options->monitor_raw);
}

// --monitor-timeout: seconds, or a number with a unit (a unit alone is one of it); not zero, not
// negative, no other unit.
TEST(OptionsTest, MonitorTimeoutTakesSecondsOrAUnit) {
  const struct {
    const char* given;
    double seconds;  // < 0: a usage error
  } cases[] = {{"10", 10.0},   {"2.5", 2.5},   {"500ms", 0.5}, {"10s", 10.0}, {"2min", 120.0},
               {"1h", 3600.0}, {"1.5 s", 1.5}, {"min", 60.0},  {"0", -1},     {"-3", -1},
               {"5m", -1},     {"5x", -1},     {"", -1}};
  for (const auto& c : cases) {
    const ParseOutcome outcome = Parse({"--monitor-only", "-p", "COM1", "--monitor-timeout", c.given});
    if (c.seconds < 0) {
      EXPECT_FALSE(outcome.options) << c.given;
      EXPECT_EQ(outcome.code, ExitCode::kUsage) << c.given;
      continue;
    }
    ASSERT_TRUE(outcome.options) << c.given;
    ASSERT_TRUE(outcome.options->monitor_timeout_s) << c.given;
    EXPECT_DOUBLE_EQ(*outcome.options->monitor_timeout_s, c.seconds) << c.given;
  }
}

// --frame-size: a multiple of 32 from 32 to 3072 (3072 when not given); anything else is a usage
// error whose message names the value.
TEST(OptionsTest, FrameSizeIsAMultipleOf32UpTo3072) {
  const ParseOutcome unset = Parse({"--sim", "x.bin"});
  ASSERT_TRUE(unset.options);
  EXPECT_EQ(unset.options->frame_size, 3072);
  for (const char* size : {"32", "1024", "3072"}) {
    const ParseOutcome given = Parse({"--sim", "--verify", "--frame-size", size, "x.bin"});
    ASSERT_TRUE(given.options) << size;
    EXPECT_EQ(given.options->frame_size, std::stoi(size));
  }
  for (const char* size : {"0", "16", "33", "3073", "3104", "-32", "1k", "", "99999999999"}) {
    std::string err;
    const ParseOutcome bad = Parse({"--sim", "--frame-size", size, "x.bin"}, nullptr, &err);
    EXPECT_FALSE(bad.options) << size;
    EXPECT_EQ(bad.code, ExitCode::kUsage) << size;
    EXPECT_NE(err.find(std::string("not ") + size), std::string::npos) << size << ": " << err;
  }
}

}  // namespace
}  // namespace zq::cli
