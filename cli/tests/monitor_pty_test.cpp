// zq5826-flash's monitor as a user and a script meet it, against zq5826-sim on its pseudo-terminal:
// programmed with --monitor, the board resets into the echo example, says it is ready, and sends
// back a line typed on standard input; --monitor-until ends it, the log keeps the lines with time
// stamps, --monitor-timeout ends it with its code also when standard input is at its end, signals
// end it, and a terminal on standard input gets its settings back on every way out.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <sys/ioctl.h>
#include <signal.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "cli/tests/test_support.h"
#include "cli/texts.h"
#include "tools/zq5826-sim/sim_child.h"

namespace zq::cli {
namespace {

using sim::testing::PrivateFolder;
using sim::testing::ReadText;
using sim::testing::SimChild;

const std::string kEcho = std::string(ZQ_EXAMPLES_DIR) + "/echo/echo.mot";
const std::string kGreeting = std::string(ZQ_EXAMPLES_DIR) + "/greeting/greeting.mot";

// kBackgroundJob: the terminal is the program's controlling terminal and its standard input, and the
// program a job in the background of that terminal's session, as after a shell's "&". A job that
// the terminal stopped (SIGTTOU, SIGTTIN) ends with kStoppedByTerminal.
enum class Input { kPipe, kNull, kTerminal, kBackgroundJob };
constexpr int kStoppedByTerminal = 200;

// zq5826-flash with its standard input a pipe, /dev/null or a pseudo-terminal that the test
// types into; standard output and error go to files.
class Flasher {
 public:
  Flasher(const std::vector<std::string>& args, Input input, const PrivateFolder& folder)
      : out_(folder / "flash.out"), err_(folder / "flash.err") {
    int pipe_fds[2] = {-1, -1};
    int slave = -1;
    if (input == Input::kPipe && pipe(pipe_fds) != 0) return;
    if (input == Input::kTerminal || input == Input::kBackgroundJob) {
      if (openpty(&typing_, &slave, nullptr, nullptr, nullptr) != 0) return;
      tcgetattr(slave, &before_);
      terminal_ = slave;
    }
    pid_ = fork();
    if (pid_ == 0) {
      int in = -1;
      switch (input) {
        case Input::kPipe: in = pipe_fds[0]; break;
        case Input::kNull: in = open("/dev/null", O_RDONLY); break;
        case Input::kTerminal: in = slave; break;
        case Input::kBackgroundJob: in = slave; break;
      }
      if (input == Input::kBackgroundJob) {
        // This process leads a session whose terminal is the pseudo-terminal and whose foreground
        // it stays in; the program runs in a process group of its own, in the background.
        if (setsid() < 0 || ioctl(slave, TIOCSCTTY, 0) != 0) _exit(125);
        const pid_t job = fork();
        if (job > 0) {
          int status = 0;
          if (waitpid(job, &status, WUNTRACED) != job) _exit(125);
          if (WIFSTOPPED(status)) {
            kill(job, SIGKILL);
            _exit(kStoppedByTerminal);
          }
          _exit(WIFEXITED(status) ? WEXITSTATUS(status) : 125);
        }
        setpgid(0, 0);
      }
      dup2(in, STDIN_FILENO);
      if (!freopen(out_.c_str(), "w", stdout) || !freopen(err_.c_str(), "w", stderr)) _exit(126);
      std::vector<char*> argv{const_cast<char*>(ZQ_FLASH_BINARY)};
      for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
      argv.push_back(nullptr);
      execv(ZQ_FLASH_BINARY, argv.data());
      _exit(127);
    }
    if (input == Input::kPipe) {
      close(pipe_fds[0]);
      typing_ = pipe_fds[1];
    }
  }
  ~Flasher() {
    if (pid_ > 0) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
    if (typing_ >= 0) close(typing_);
    if (terminal_ >= 0) close(terminal_);
  }
  Flasher(const Flasher&) = delete;
  Flasher& operator=(const Flasher&) = delete;

  void Type(const std::string& keys) const {
    ASSERT_EQ(write(typing_, keys.data(), keys.size()), static_cast<ssize_t>(keys.size()));
  }
  void EndInput() {
    close(typing_);
    typing_ = -1;
  }
  void Signal(int sig) const { kill(pid_, sig); }
  // True once standard output (or error) holds `part`.
  bool WaitFor(const std::string& part, bool in_err = false,
               std::chrono::milliseconds timeout = std::chrono::seconds(60)) const {
    const auto end = std::chrono::steady_clock::now() + timeout;
    while ((in_err ? Err() : Out()).find(part) == std::string::npos) {
      if (std::chrono::steady_clock::now() >= end) return false;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return true;
  }
  // The exit status (128 + n for death by signal n), or -1 when it did not end within `timeout`.
  int Wait(std::chrono::milliseconds timeout = std::chrono::seconds(60)) {
    const auto end = std::chrono::steady_clock::now() + timeout;
    while (pid_ > 0) {
      int status = 0;
      if (waitpid(pid_, &status, WNOHANG) == pid_) {
        pid_ = -1;
        return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
      }
      if (std::chrono::steady_clock::now() >= end) return -1;
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return -1;
  }
  std::string Out() const { return ReadText(out_); }
  std::string Err() const { return ReadText(err_); }
  // The terminal's settings now and before the program started (Input::kTerminal).
  termios TerminalNow() const {
    termios now{};
    tcgetattr(terminal_, &now);
    return now;
  }
  const termios& TerminalBefore() const { return before_; }

 private:
  pid_t pid_ = -1;
  int typing_ = -1;
  int terminal_ = -1;
  termios before_{};
  std::string out_, err_;
};

std::vector<std::string> LogTexts(const std::string& log) {
  const std::regex line(R"(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{3}Z (.*))");
  std::vector<std::string> texts;
  std::istringstream in(log);
  for (std::string l; std::getline(in, l);) {
    std::smatch m;
    texts.push_back(std::regex_match(l, m, line) ? std::string(m[1]) : "!bad " + l);
  }
  return texts;
}

// The whole loop: flash, the board reset into the programmed code (zq5826-sim --run-after does
// what the user's mode pins and reset button do), its greeting, a line typed back, the end. With the
// extended writer the line runs at the fast rate until the writer program's last answer has come.
class MonitorAfterFlash : public ::testing::TestWithParam<std::vector<std::string>> {};

TEST_P(MonitorAfterFlash, ShowsTheBoardAndTheLineTypedBackUntilTheText) {
  PrivateFolder files;
  ASSERT_TRUE(files.ok());
  SimChild sim(ZQ_SIM_PROGRAM, {"--fast", "--run-after"});
  ASSERT_FALSE(sim.WaitForPort().empty()) << sim.Log();
  const std::string log = files / "board.log";
  std::vector<std::string> args{
      kEcho,           "-p", sim.link(), "--monitor", "--monitor-until", "typed back", "--monitor-timeout", "60",
      "--monitor-log", log};
  args.insert(args.end(), GetParam().begin(), GetParam().end());
  Flasher flash(args, Input::kPipe, files);
  ASSERT_TRUE(flash.WaitFor("Echo ready\n")) << flash.Out() << flash.Err() << sim.Log();
  flash.Type("typed back\r");
  EXPECT_EQ(flash.Wait(), 0) << flash.Err();
  const std::string out = flash.Out();
  // The writer program's last answer ('T', about 2 s after the last block) is not the board's.
  EXPECT_NE(out.find("Programing completed.\nEcho ready\ntyped back\n"), std::string::npos) << out;
  const std::string err = flash.Err();
  EXPECT_NE(err.find("Monitor on " + sim.link() +
                     " at 9600 bit/s, 8N1. Set the board to user mode and reset it. Ctrl-C quits.\n"),
            std::string::npos)
      << err;
  EXPECT_NE(err.find("Monitor: the text came: \"typed back\"\n"), std::string::npos) << err;
  EXPECT_EQ(LogTexts(ReadText(log)), (std::vector<std::string>{"Echo ready", "typed back"}));
}

INSTANTIATE_TEST_SUITE_P(Writers, MonitorAfterFlash,
                         ::testing::Values(std::vector<std::string>{},
                                           std::vector<std::string>{"--baud", "500000", "--verify"}),
                         [](const auto& info) { return info.param.empty() ? "Default" : "Extended"; });

// For scripts: standard input at its end (/dev/null) or closed at once does not end the monitor;
// the time-out does, with its code, after the board's output; --json gives the monitor's events.
TEST(MonitorPtyTest, ATimeOutEndsAScriptsMonitorWithItsCode) {
  for (const Input input : {Input::kNull, Input::kPipe}) {
    SCOPED_TRACE(input == Input::kNull ? "/dev/null" : "closed pipe");
    PrivateFolder files;
    SimChild sim(ZQ_SIM_PROGRAM, {"--fast", "--run-after"});
    ASSERT_FALSE(sim.WaitForPort().empty()) << sim.Log();
    Flasher flash({kGreeting, "-p", sim.link(), "--monitor", "--monitor-timeout", "4s", "--json"}, input, files);
    if (input == Input::kPipe) flash.EndInput();
    EXPECT_EQ(flash.Wait(), 13) << flash.Err();
    std::vector<std::string> monitor_events;
    for (const testing::JsonObject& o : testing::ParseJsonLines(flash.Out())) {
      ASSERT_EQ(o.count("!bad"), 0u) << flash.Out();
      const std::string event = testing::Str(o, "event");
      if (event.rfind("monitor_", 0) != 0) continue;
      monitor_events.push_back(event + (event == "monitor_line" ? " " + testing::Str(o, "text") : "") +
                               (event == "monitor_end" ? " " + testing::Str(o, "class") : ""));
    }
    EXPECT_EQ(monitor_events, (std::vector<std::string>{"monitor_start", "monitor_line Hello from ZQ5826!",
                                                        "monitor_end monitor-timeout"}));
    EXPECT_NE(flash.Err().find("Monitor timeout: 4 s passed\n"), std::string::npos) << flash.Err();
  }
}

// --monitor-only on a board that already runs its program, ended by a signal: 0 when nothing was
// awaited, 9 when --monitor-until's text had not come.
TEST(MonitorPtyTest, MonitorOnlyEndsBySignalWithTheCodeOfWhatWasAwaited) {
  struct Case {
    int sig;
    std::vector<std::string> extra;
    int status;
  };
  const Case cases[] = {
      {SIGINT, {}, 0},
      {SIGTERM, {}, 0},
      {SIGINT, {"--monitor-until", "never said"}, 9},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(strsignal(c.sig));
    PrivateFolder files;
    SimChild sim(ZQ_SIM_PROGRAM, {"--run", kEcho, "--wait-for-host"});
    ASSERT_FALSE(sim.WaitForPort().empty()) << sim.Log();
    std::vector<std::string> args{"--monitor-only", "-p", sim.link()};
    args.insert(args.end(), c.extra.begin(), c.extra.end());
    Flasher flash(args, Input::kPipe, files);
    ASSERT_TRUE(flash.WaitFor("Echo ready\n")) << flash.Err() << sim.Log();
    flash.Type("abc");
    ASSERT_TRUE(flash.WaitFor("Echo ready\nabc")) << flash.Out();
    flash.Signal(c.sig);
    EXPECT_EQ(flash.Wait(), c.status) << flash.Err();
    // The unfinished line is ended before the program goes.
    EXPECT_EQ(flash.Out(), "Echo ready\nabc\n");
  }
}

// Started in the background with the terminal as its standard input (a script's "&"), the monitor
// leaves the terminal alone: it is not stopped, and ends by its time-out.
TEST(MonitorPtyTest, InTheBackgroundTheTerminalIsLeftAlone) {
  PrivateFolder files;
  SimChild sim(ZQ_SIM_PROGRAM, {"--run", kEcho, "--wait-for-host"});
  ASSERT_FALSE(sim.WaitForPort().empty()) << sim.Log();
  Flasher flash({"--monitor-only", "-p", sim.link(), "--monitor-timeout", "1"}, Input::kBackgroundJob, files);
  EXPECT_EQ(flash.Wait(), 13) << flash.Err();
  EXPECT_EQ(flash.Out(), "Echo ready\n");
  const termios now = flash.TerminalNow();
  EXPECT_EQ(now.c_lflag, flash.TerminalBefore().c_lflag);
}

// The board's terminal goes away while the monitor runs (as when a USB adapter is pulled out): the
// monitor ends at once with the port lost code and says why.
TEST(MonitorPtyTest, APortThatGoesAwayEndsTheMonitorWithTheLostCode) {
  PrivateFolder files;
  SimChild sim(ZQ_SIM_PROGRAM, {"--run", kEcho, "--wait-for-host"});
  ASSERT_FALSE(sim.WaitForPort().empty()) << sim.Log();
  Flasher flash({"--monitor-only", "-p", sim.link(), "--monitor-timeout", "60"}, Input::kNull, files);
  ASSERT_TRUE(flash.WaitFor("Echo ready\n")) << flash.Err() << sim.Log();
  sim.Signal(SIGKILL);
  const auto gone = std::chrono::steady_clock::now();
  EXPECT_EQ(flash.Wait(), 14) << flash.Err();
  EXPECT_LT(std::chrono::steady_clock::now() - gone, std::chrono::seconds(2));
  EXPECT_NE(flash.Err().find("The port was lost during the monitor.\n" + std::string(text::kReasonPortLost) + "\n"),
            std::string::npos)
      << flash.Err();
}

// A terminal on standard input is in raw mode while the monitor runs (Ctrl-] and Ctrl-C arrive as
// keys, nothing is echoed) and gets its settings back however the program ends: the quit keys, a
// hang-up, and a second signal, which ends the program at once (the two are sent while it is
// stopped, so that both are there when it goes on).
TEST(MonitorPtyTest, TheTerminalGetsItsSettingsBackOnEveryWayOut) {
  struct Case {
    const char* name;
    std::string keys;
    std::vector<int> signals;
    std::vector<int> statuses;  // any of these
  };
  const Case cases[] = {
      {"QuitKey", "\x1d", {}, {0}},
      {"CtrlCKey", "\x03", {}, {0}},
      {"HangUp", "", {SIGHUP}, {0}},
      // The system chooses which of the two comes first; the other ends the program.
      {"SecondSignal", "", {SIGSTOP, SIGINT, SIGTERM, SIGCONT}, {128 + SIGINT, 128 + SIGTERM}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    PrivateFolder files;
    SimChild sim(ZQ_SIM_PROGRAM, {"--run", kEcho, "--wait-for-host"});
    ASSERT_FALSE(sim.WaitForPort().empty()) << sim.Log();
    Flasher flash({"--monitor-only", "-p", sim.link()}, Input::kTerminal, files);
    ASSERT_TRUE(flash.WaitFor("Echo ready\n")) << flash.Err() << sim.Log();
    ASSERT_TRUE(flash.WaitFor("Ctrl-] quits.", true)) << flash.Err();
    const termios raw = flash.TerminalNow();
    EXPECT_EQ(raw.c_lflag & (ICANON | ECHO | ISIG), 0u);
    flash.Type("hi");
    ASSERT_TRUE(flash.WaitFor("Echo ready\nhi")) << flash.Out();
    if (!c.keys.empty()) flash.Type(c.keys);
    for (const int sig : c.signals) {
      flash.Signal(sig);
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    const int status = flash.Wait();
    EXPECT_NE(std::find(c.statuses.begin(), c.statuses.end(), status), c.statuses.end()) << status << flash.Err();
    const termios after = flash.TerminalNow();
    const termios& before = flash.TerminalBefore();
    EXPECT_EQ(after.c_lflag, before.c_lflag);
    EXPECT_EQ(after.c_iflag, before.c_iflag);
    EXPECT_EQ(after.c_oflag, before.c_oflag);
    EXPECT_EQ(after.c_cc[VMIN], before.c_cc[VMIN]);
    // The quit keys are not sent to the board.
    EXPECT_EQ(flash.Out().find("\\x1D"), std::string::npos);
    EXPECT_EQ(flash.Out().find("\\x03"), std::string::npos);
  }
}

}  // namespace
}  // namespace zq::cli
