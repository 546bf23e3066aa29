// The zq5826-flash program itself, run as a child process: exit codes and messages of the failure
// classes as a script sees them, and Ctrl-C (SIGINT) sent after a chosen --json event.
#include <gtest/gtest.h>

#ifdef _WIN32

// The Windows program is run as a process by the end-to-end runs under Wine
// (cli/tests/wine_end_to_end.sh): exit codes and messages against the virtual board.
TEST(FlashProcess, RunByTheWineEndToEndScript) {
  GTEST_SKIP() << "these cases start the program with fork and stop it with POSIX signals; the "
                  "Windows program is run as a process by cli/tests/wine_end_to_end.sh";
}

#else

#include <fcntl.h>
#include <stdlib.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <thread>

#include "cli/tests/test_support.h"
#include "link/messages.h"
#include "tools/zq5826-sim/sim_child.h"

namespace zq::cli {
namespace {
namespace fs = std::filesystem;

struct ProcessResult {
  int exit_code = -1;
  std::vector<std::string> out_lines;
  std::string err;
  bool signal_sent = false;
};

using sim::testing::kChildSetupFailed;

// Runs zq5826-flash with `args`. When `interrupt_after` accepts a line of standard output, the child
// gets `signal_number` once (SIGINT: as from Ctrl-C). With `unprivileged`, a child started by root
// runs as the user nobody, for whom file permissions count (it ends with kChildSetupFailed when
// it cannot become nobody or nobody cannot start the program).
ProcessResult RunFlash(const std::vector<std::string>& args,
                       const std::function<bool(const std::string&)>& interrupt_after = {}, int signal_number = SIGINT,
                       bool unprivileged = false) {
  int out_pipe[2], err_pipe[2];
  if (pipe(out_pipe) != 0 || pipe(err_pipe) != 0) return {};
  const pid_t pid = fork();
  if (pid == 0) {
    if (unprivileged && (!sim::testing::BecomeNobodyIfRoot() || access(ZQ_FLASH_BINARY, X_OK) != 0)) {
      _exit(kChildSetupFailed);
    }
    dup2(out_pipe[1], STDOUT_FILENO);
    dup2(err_pipe[1], STDERR_FILENO);
    close(out_pipe[0]);
    close(err_pipe[0]);
    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(ZQ_FLASH_BINARY));
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    execv(ZQ_FLASH_BINARY, argv.data());
    _exit(127);
  }
  close(out_pipe[1]);
  close(err_pipe[1]);

  ProcessResult result;
  std::string partial;
  pollfd fds[2] = {{out_pipe[0], POLLIN, 0}, {err_pipe[0], POLLIN, 0}};
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(120);
  int open_fds = 2;
  while (open_fds > 0 && std::chrono::steady_clock::now() < deadline) {
    if (poll(fds, 2, 1000) <= 0) continue;
    for (int i = 0; i < 2; ++i) {
      if (fds[i].fd < 0 || (fds[i].revents & (POLLIN | POLLHUP)) == 0) continue;
      char buffer[4096];
      const ssize_t n = read(fds[i].fd, buffer, sizeof buffer);
      if (n <= 0) {
        close(fds[i].fd);
        fds[i].fd = -1;
        --open_fds;
        continue;
      }
      if (i == 1) {
        result.err.append(buffer, static_cast<std::size_t>(n));
        continue;
      }
      partial.append(buffer, static_cast<std::size_t>(n));
      for (std::size_t end; (end = partial.find('\n')) != std::string::npos;) {
        result.out_lines.push_back(partial.substr(0, end));
        partial.erase(0, end + 1);
        if (!result.signal_sent && interrupt_after && interrupt_after(result.out_lines.back())) {
          kill(pid, signal_number);
          result.signal_sent = true;
        }
      }
    }
  }
  if (open_fds > 0) kill(pid, SIGKILL);
  for (const pollfd& f : fds) {
    if (f.fd >= 0) close(f.fd);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  result.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  return result;
}

class ProcessTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::temp_directory_path() / ("zq-cli-process-" + std::to_string(getpid()));
    fs::create_directories(dir_);
  }
  void TearDown() override { fs::remove_all(dir_); }

  std::string File(const std::string& name, std::size_t size) {
    const fs::path path = dir_ / name;
    std::ofstream out(path, std::ios::binary);
    for (std::size_t i = 0; i < size; ++i) out.put(static_cast<char>(i * 13 + 5));
    return path.string();
  }

  std::string Text(const std::string& name, const std::string& text) {
    const fs::path path = dir_ / name;
    std::ofstream(path, std::ios::binary) << text;
    return path.string();
  }

  static std::vector<testing::JsonObject> Json(const ProcessResult& r) {
    std::vector<testing::JsonObject> out;
    for (const std::string& line : r.out_lines) {
      auto o = testing::ParseJsonObject(line);
      EXPECT_TRUE(o) << "not one JSON object: " << line;
      if (o) out.push_back(*o);
    }
    return out;
  }

  fs::path dir_;
};

TEST_F(ProcessTest, FailuresBeforeTheBoardEndWithTheirClassCodeTheDesktopTextsAndAReason) {
  const std::string image = File("image.bin", 100);
  const std::string missing = (dir_ / "missing.mot").string();
  const std::string too_big = File("big.bin", 131073);
  const std::string no_data = Text("header.mot", "S00600004844521B\nS9030000FC\n");
  const std::string bad_line = Text("bad.mot", "S1040000AA51\nS1 not hex\n");
  const std::string beyond = Text("beyond.mot", "S1040000AA51\nS2050200000000\n");
  const std::string fifo = (dir_ / "pipe.mot").string();
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  const std::string long_name = "/dev/" + std::string(5000, 't');
  struct Case {
    std::vector<std::string> args;
    int code;
    std::string err;  // exact, or empty to only require some text
  };
  const Case cases[] = {
      {{}, 2, ""},
      {{image, "--sim", "--format", "intel"}, 2, ""},
      {{missing, "--sim"}, 3, "Error reading " + missing + "\nNo such file.\n"},
      {{too_big, "--sim", "--quiet"},
       3,
       "File Size too big!\nError reading " + too_big +
           "\nThe file has 131073 bytes; at most 131072 bytes fit the flash memory.\n"},
      {{"/dev/zero", "--sim", "--format", "binary"},
       3,
       "Error reading /dev/zero\nNot a regular file; only regular files are loaded.\n"},
      {{fifo, "--sim"}, 3, "Error reading " + fifo + "\nNot a regular file; only regular files are loaded.\n"},
      {{no_data, "--sim"},
       3,
       "Error reading " + no_data + "\nThe file holds no data inside the 128 KiB of flash memory.\n"},
      {{bad_line, "--sim"}, 3, "Error reading " + bad_line + "\nLine 2 is not a valid S-record.\n"},
      {{beyond, "--sim"},
       3,
       "Error reading " + beyond + "\nLine 2: a record reaches past the 128 KiB of flash memory.\n"},
      {{image, "-p", "/nonexistent/zq-port"}, 4, "Error opening /nonexistent/zq-port\nNo such port.\n"},
      {{image, "-p", image}, 4, "Error opening " + image + "\nNot a serial port.\n"},
      {{image, "-p", dir_.string()}, 4, "Error opening " + dir_.string() + "\nNot a serial port.\n"},
      {{image, "-p", long_name}, 4, "Error opening " + long_name + "\nThe port name is too long.\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.args));
    const ProcessResult r = RunFlash(c.args);
    EXPECT_EQ(r.exit_code, c.code);
    if (c.err.empty()) {
      EXPECT_FALSE(r.err.empty());
    } else {
      EXPECT_EQ(r.err, c.err);
    }
  }
}

// Intel HEX (by its suffix or --format ihex) and --strict S-records: a bad file fails with the file
// code before any board is touched, and the reason line names the first bad line.
TEST_F(ProcessTest, IntelHexAndStrictSRecordsNameTheFirstBadLine) {
  const std::string good_hex = ":04000000DEADBEEFC4\n:00000001FF\n";
  const std::string hex_checksum = Text("checksum.hex", ":04000000DEADBEEFC4\n:0100040011EB\n:00000001FF\n");
  const std::string hex_beyond = Text("beyond.ihx", ":020000040002F8\n:0100000011EE\n:00000001FF\n");
  const std::string hex_invalid = Text("invalid.hex", ":04000000DEADBEEFC4\n:00000001\n");
  const std::string hex_cut = Text("cut.hex", ":04000000DEADBEEFC4\n");
  const std::string hex_named_mot = Text("records.mot", good_hex);
  const std::string mot_named_hex = Text("records.hex", "S1070000DEADBEEFC0\nS9030000FC\n");
  const std::string damaged = Text("damaged.mot", "S1070000DEADBEEFC0\nS1070004DEADBEEF00\nS9030000FC\n");
  const std::string counted = Text("counted.mot", "S1070000DEADBEEFC0\nS5030002FA\nS9030000FC\n");
  const std::string cut = Text("cut.mot", "S1070000DEADBEEFC0\n");
  struct Case {
    std::vector<std::string> args;
    int code;
    std::string err;
  };
  const auto reading = [](const std::string& file, const std::string& reason) {
    return "Error reading " + file + "\n" + reason + "\n";
  };
  const Case cases[] = {
      {{hex_checksum, "--sim"}, 3, reading(hex_checksum, "Line 2: the checksum does not match the record.")},
      {{hex_beyond, "--sim"}, 3, reading(hex_beyond, "Line 2: a record reaches past the 128 KiB of flash memory.")},
      {{hex_invalid, "--sim"}, 3, reading(hex_invalid, "Line 2 is not a valid Intel HEX record.")},
      {{hex_cut, "--sim"}, 3, reading(hex_cut, "The file ends before its end record; it may have been cut short.")},
      {{hex_named_mot, "--sim", "--quiet", "--format", "ihex"}, 0, ""},
      {{hex_named_mot, "--sim"}, 3, reading(hex_named_mot, "Line 1 is not a valid S-record.")},
      {{mot_named_hex, "--sim"}, 3, reading(mot_named_hex, "Line 1 is not a valid Intel HEX record.")},
      {{mot_named_hex, "--sim", "--quiet", "--format", "srec", "--strict"}, 0, ""},
      // Without --strict the damaged files load as they always have.
      {{damaged, "--sim", "--quiet"}, 0, ""},
      {{damaged, "--sim", "--strict"}, 3, reading(damaged, "Line 2: the checksum does not match the record.")},
      {{counted, "--sim", "--quiet"}, 0, ""},
      {{counted, "--sim", "--strict"},
       3,
       reading(counted, "Line 2: the record count differs from the data records before it.")},
      {{cut, "--sim", "--quiet"}, 0, ""},
      {{cut, "--sim", "--strict"}, 3, reading(cut, "The file ends before its end record; it may have been cut short.")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.args));
    const ProcessResult r = RunFlash(c.args);
    EXPECT_EQ(r.exit_code, c.code);
    EXPECT_EQ(r.err, c.err);
  }
}

// An Intel HEX file with an extended linear address programs the simulated board byte for byte.
TEST_F(ProcessTest, AnIntelHexFileProgramsTheBoard) {
  const std::string hex =
      Text("two.hex", ":04000000DEADBEEFC4\n:020000040001F9\n:02FFFE00A55A02\n:0400000500000100F6\n:00000001FF\n");
  const std::string dump = (dir_ / "flash.bin").string();
  const ProcessResult r = RunFlash({hex, "--sim", "--json", "--sim-dump", dump});
  ASSERT_EQ(r.exit_code, 0) << r.err;
  const auto events = Json(r);
  ASSERT_FALSE(events.empty());
  EXPECT_EQ(testing::Num(events.front(), "image_length"), 131072);
  std::ifstream in(dump, std::ios::binary);
  const std::vector<unsigned char> flash((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  ASSERT_EQ(flash.size(), 131072u);
  std::vector<unsigned char> expected(131072, 0xFF);
  expected[0] = 0xDE;
  expected[1] = 0xAD;
  expected[2] = 0xBE;
  expected[3] = 0xEF;
  expected[0x1FFFE] = 0xA5;
  expected[0x1FFFF] = 0x5A;
  EXPECT_TRUE(flash == expected);
}

TEST_F(ProcessTest, AFileThatCannotBeReadByThisUserSaysSo) {
  const std::string locked = File("locked.bin", 64);
  ASSERT_EQ(chmod(locked.c_str(), 0), 0);
  // Root reads every file: as root, the flasher runs as nobody.
  const ProcessResult r = RunFlash({locked, "--sim"}, {}, SIGINT, true);
  if (r.exit_code == kChildSetupFailed) GTEST_SKIP() << "cannot run the flasher as nobody";
  EXPECT_EQ(r.exit_code, 3);
  EXPECT_EQ(r.err, "Error reading " + locked + "\nPermission denied.\n");
}

// The desktop program tests ".BIN" on the full path from its open dialog; a path typed relative
// is made absolute first, so REAL.MOT in a folder OUT.BIN loads as raw binary however it is typed.
TEST_F(ProcessTest, AutoFormatTestsTheFullPath) {
  fs::create_directories(dir_ / "OUT.BIN");
  const std::string records = "S1040000AA51\n";
  const fs::path file = dir_ / "OUT.BIN" / "REAL.MOT";
  std::ofstream(file, std::ios::binary) << records;
  const std::string relative = fs::relative(file).string();
  ASSERT_EQ(relative.find("OUT.BIN"), relative.size() - std::string("OUT.BIN/REAL.MOT").size()) << relative;
  for (const std::string& typed : {relative, file.string()}) {
    SCOPED_TRACE(typed);
    const ProcessResult r = RunFlash({typed, "--sim", "--json"});
    const auto events = Json(r);
    ASSERT_FALSE(events.empty());
    EXPECT_EQ(testing::Str(events.front(), "event"), "load");
    EXPECT_EQ(testing::Num(events.front(), "image_length"), static_cast<double>(records.size())) << "not raw binary";
  }
}

// Names and answer bytes from outside reach a terminal or log with their control characters
// escaped; --json keeps valid UTF-8 as it is.
TEST_F(ProcessTest, NamesAreEscapedForTheTerminalAndKeptAsUtf8InJson) {
  const std::string name = (dir_ / "caf\xc3\xa9\x1b[2J.mot").string();
  const ProcessResult plain = RunFlash({name, "--sim"});
  EXPECT_EQ(plain.err, "Error reading " + (dir_ / "caf\xc3\xa9\\x1B[2J.mot").string() + "\nNo such file.\n");
  const ProcessResult json = RunFlash({name, "--sim", "--json"});
  const auto events = Json(json);
  ASSERT_FALSE(events.empty());
  EXPECT_EQ(testing::Str(events.front(), "message"), "Error reading " + name);
  EXPECT_NE(json.out_lines.front().find("caf\xc3\xa9\\u001B[2J"), std::string::npos) << json.out_lines.front();
}

// Waits (up to ten seconds) until process `pid` catches `signal`, as /proc shows: a signal sent
// before the program has set its handler would end it the default way, not as the test means.
bool WaitUntilCatches(pid_t pid, int signal) {
  const std::string status_file = "/proc/" + std::to_string(pid) + "/status";
  for (int i = 0; i < 1000; ++i) {
    std::ifstream status(status_file);
    for (std::string line; std::getline(status, line);) {
      if (line.rfind("SigCgt:", 0) == 0 && (std::stoull(line.substr(7), nullptr, 16) >> (signal - 1) & 1) != 0) {
        return true;
      }
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return false;
}

// Runs zq5826-flash with its output thrown away and sends it SIGINT after each of `delays`, counted
// from the moment it catches SIGINT; returns the exit code and the seconds from the last signal to
// its end (killed after 60 s).
std::pair<int, double> RunAndInterrupt(const std::vector<std::string>& args,
                                       const std::vector<std::chrono::milliseconds>& delays) {
  const pid_t pid = fork();
  if (pid == 0) {
    const int null = open("/dev/null", O_WRONLY);
    dup2(null, STDOUT_FILENO);
    dup2(null, STDERR_FILENO);
    std::vector<char*> argv{const_cast<char*>(ZQ_FLASH_BINARY)};
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    execv(ZQ_FLASH_BINARY, argv.data());
    _exit(127);
  }
  EXPECT_TRUE(WaitUntilCatches(pid, SIGINT)) << "zq5826-flash set no SIGINT handler";
  auto signalled = std::chrono::steady_clock::now();
  for (const auto delay : delays) {
    std::this_thread::sleep_for(delay);
    kill(pid, SIGINT);
    signalled = std::chrono::steady_clock::now();
  }
  int status = 0;
  while (waitpid(pid, &status, WNOHANG) == 0) {
    if (std::chrono::steady_clock::now() - signalled > std::chrono::seconds(60)) kill(pid, SIGKILL);
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - signalled).count();
  return {WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status), seconds};
}

// A file whose one line never seems to end (a sparse file of zeros behind "S1", far more than can
// be read while the test waits) is still stopped by Ctrl-C: the load tests the flag between
// pieces of the file.
TEST_F(ProcessTest, CtrlCStopsALoadInsideAnEndlessLine) {
  const fs::path endless = dir_ / "endless.mot";
  std::ofstream(endless, std::ios::binary) << "S1";
  std::error_code error;
  fs::resize_file(endless, std::uintmax_t{1} << 40, error);
  if (error) GTEST_SKIP() << "no sparse file of 1 TiB here: " << error.message();

  const auto [code, seconds] = RunAndInterrupt({endless.string(), "--sim"}, {std::chrono::milliseconds(300)});
  EXPECT_EQ(code, 9);
  EXPECT_LT(seconds, 5.0);
}

// The handshake is not cancelled: with a port whose board never answers, the first Ctrl-C waits
// for the answer time-out; a second one ends the program at once with the shell's code for Ctrl-C.
TEST_F(ProcessTest, ASecondCtrlCEndsTheFlasherAtOnce) {
  const int master = posix_openpt(O_RDWR | O_NOCTTY);
  ASSERT_GE(master, 0);
  ASSERT_EQ(grantpt(master), 0);
  ASSERT_EQ(unlockpt(master), 0);
  const std::string port = ptsname(master);
  const std::string image = File("image.bin", 64);

  const auto [code, seconds] =
      RunAndInterrupt({image, "-p", port, "--quiet"}, {std::chrono::milliseconds(500), std::chrono::milliseconds(300)});
  close(master);
  EXPECT_EQ(code, 130);
  EXPECT_LT(seconds, 2.0);
}

TEST_F(ProcessTest, JsonReportsALoadFailureAsTheFinalResult) {
  const std::string missing = (dir_ / "missing.mot").string();
  const ProcessResult r = RunFlash({missing, "--sim", "--json"});
  EXPECT_EQ(r.exit_code, 3);
  const auto events = Json(r);
  ASSERT_FALSE(events.empty());
  EXPECT_EQ(testing::Str(events.back(), "event"), "result");
  EXPECT_EQ(testing::Str(events.back(), "class"), "file");
  EXPECT_EQ(testing::Str(events.back(), "message"), "Error reading " + missing);
}

TEST_F(ProcessTest, CtrlCOrSigtermStopsTheTransferWhereThePhaseTestsTheFlag) {
  struct Case {
    const char* name;
    int signal_number;
    std::string phase;  // the phase during which the signal is sent
    std::string event;  // ... right after this event of the phase
    int percent;        // ... with this percentage (-1: any)
    std::string_view message;
  };
  const Case cases[] = {
      {"Ctrl-C in the loader transfer", SIGINT, "loader", "phase_start", -1, link::text::kLoaderCanceled},
      {"SIGTERM in the loader transfer", SIGTERM, "loader", "phase_start", -1, link::text::kLoaderCanceled},
      {"Ctrl-C in the contents transfer", SIGINT, "contents", "progress", 10, link::text::kContentsCanceled},
  };
  const std::vector<std::string> phases = {"handshake", "loader", "contents"};
  const std::string image = File("image.bin", 4096);  // 128 blocks, about 5 s at the line's pace
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const ProcessResult r = RunFlash(
        {image, "--sim", "--sim-realtime", "--json"},
        [&c](const std::string& line) {
          const auto o = testing::ParseJsonObject(line);
          return o && testing::Str(*o, "event") == c.event && testing::Str(*o, "phase") == c.phase &&
                 (c.percent < 0 || testing::Num(*o, "percent") == c.percent);
        },
        c.signal_number);
    ASSERT_TRUE(r.signal_sent);
    EXPECT_EQ(r.exit_code, 9);
    EXPECT_EQ(r.err, std::string(c.message) + "\n");
    const auto events = Json(r);
    ASSERT_FALSE(events.empty());
    EXPECT_EQ(testing::Str(events.back(), "event"), "result");
    EXPECT_EQ(testing::Str(events.back(), "class"), "cancelled");
    const auto stopped_in = std::find(phases.begin(), phases.end(), c.phase);
    double last_percent = -1;
    for (const auto& e : events) {
      const std::string phase = testing::Str(e, "phase");
      if (!phase.empty()) {
        EXPECT_TRUE(std::find(phases.begin(), phases.end(), phase) <= stopped_in) << "reached " << phase;
      }
      if (phase == c.phase && testing::Str(e, "event") == "progress") last_percent = testing::Num(e, "percent");
      EXPECT_NE(testing::Str(e, "event"), "note") << "a cancelled run is not compared";
    }
    EXPECT_LT(last_percent, 100) << "the transfer ran to its end";
  }
}

TEST_F(ProcessTest, ACompletedSimulatedRunReportsLengthsComparesAndEndsWithSuccess) {
  const std::string image = File("image.bin", 100);
  const ProcessResult ok = RunFlash({image, "--sim", "--json"});
  EXPECT_EQ(ok.exit_code, 0);
  EXPECT_EQ(ok.err, "");
  const auto events = Json(ok);
  ASSERT_GE(events.size(), 3u);
  EXPECT_EQ(testing::Str(events.front(), "event"), "load");
  EXPECT_EQ(testing::Num(events.front(), "image_length"), 100);
  EXPECT_EQ(testing::Num(events.front(), "send_length"), 128);
  EXPECT_EQ(testing::Str(events[events.size() - 2], "message"), "Simulated flash matches the image.");
  EXPECT_EQ(testing::Str(events.back(), "message"), "Programing completed.");
  EXPECT_EQ(testing::Num(events.back(), "exit_code"), 0);

  // The board is programmed, but the dump the user asked for is missing: a file failure.
  const std::string dump = (dir_ / "no-such-dir" / "flash.bin").string();
  const ProcessResult no_dump = RunFlash({image, "--sim", "--quiet", "--sim-dump", dump});
  EXPECT_EQ(no_dump.exit_code, 3);
  EXPECT_EQ(no_dump.err, "Error writing " + dump + "\n");
}

}  // namespace
}  // namespace zq::cli

#endif  // _WIN32
