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
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>

#include "cli/tests/test_support.h"
#include "link/messages.h"

namespace zq::cli {
namespace {
namespace fs = std::filesystem;

struct ProcessResult {
  int exit_code = -1;
  std::vector<std::string> out_lines;
  std::string err;
  bool signal_sent = false;
};

// Runs zq5826-flash with `args`. When `interrupt_after` accepts a line of standard output, the child
// gets `signal_number` once (SIGINT: as from Ctrl-C).
ProcessResult RunFlash(const std::vector<std::string>& args,
                       const std::function<bool(const std::string&)>& interrupt_after = {},
                       int signal_number = SIGINT) {
  int out_pipe[2], err_pipe[2];
  if (pipe(out_pipe) != 0 || pipe(err_pipe) != 0) return {};
  const pid_t pid = fork();
  if (pid == 0) {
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

TEST_F(ProcessTest, FailuresBeforeTheBoardEndWithTheirClassCodeAndTheDesktopTexts) {
  const std::string image = File("image.bin", 100);
  const std::string missing = (dir_ / "missing.mot").string();
  const std::string too_big = File("big.bin", 131073);
  struct Case {
    std::vector<std::string> args;
    int code;
    std::string err;  // exact, or empty to only require some text
  };
  const Case cases[] = {
      {{}, 2, ""},
      {{image, "--sim", "--format", "intel"}, 2, ""},
      {{missing, "--sim"}, 3, "Error reading " + missing + "\n"},
      {{too_big, "--sim", "--quiet"}, 3, "File Size too big!\nError reading " + too_big + "\n"},
      {{image, "-p", "/nonexistent/zq-port"}, 4, "Error opening /nonexistent/zq-port\n"},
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
    std::string phase;     // the phase during which the signal is sent
    std::string event;     // ... right after this event of the phase
    int percent;           // ... with this percentage (-1: any)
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
