// The board's session run in a child of the test, on a terminal the test can break.

#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>

#include "sim/chip/board.h"
#include "tools/zq5826-sim/board_terminal.h"
#include "tools/zq5826-sim/pty_board.h"

namespace zq::sim::tool {
namespace {

double Seconds(const timeval& t) { return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_usec) / 1e6; }

// A terminal that reports a hang-up at every look (here: its master replaced by a pipe whose
// writer is gone) cannot be waited on; the session must sleep between looks, not spin.
TEST(SessionTest, WaitsWithoutSpinningWhileTheTerminalReportsAHangUp) {
  constexpr auto kWatched = std::chrono::milliseconds(1000);
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    BoardTerminal terminal;
    std::string error;
    int pipe_ends[2];
    if (!terminal.Open(&error) || pipe(pipe_ends) != 0) _exit(2);
    close(pipe_ends[1]);
    if (dup2(pipe_ends[0], terminal.master()) < 0) _exit(3);
    Board board(BoardOptions{});
    board.PowerOnBootMode();
    SessionOptions options;
    SessionRequests requests;
    Session(board, terminal, options, nullptr, stderr).Run(&requests);
    _exit(0);
  }
  std::this_thread::sleep_for(kWatched);
  kill(child, SIGKILL);
  int status = 0;
  rusage usage{};
  ASSERT_EQ(wait4(child, &status, 0, &usage), child);
  ASSERT_TRUE(WIFSIGNALED(status)) << "the session ended early, status " << status;
  // A spinning loop takes most of the second; a sleeping one a few milliseconds.
  const double cpu = Seconds(usage.ru_utime) + Seconds(usage.ru_stime);
  EXPECT_LT(cpu, 0.25) << cpu << " s of CPU time in " << kWatched.count() << " ms";
}

}  // namespace
}  // namespace zq::sim::tool
