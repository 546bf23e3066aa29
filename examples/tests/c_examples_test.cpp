// The C examples as a board owner uses them: zq5826-flash programs the image into the virtual board
// (zq5826-sim), which then resets in user mode and runs it. What the program sends on serial
// channel 1 is checked, and for the echo, what it answers to bytes sent to it.
#include <fcntl.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "link/port.h"
#include "tools/zq5826-sim/sim_child.h"

namespace {

using zq::sim::testing::SimChild;

// Runs zq5826-flash -p PORT IMAGE; returns its exit status (-1 if it did not exit) and keeps what it
// printed in `output`.
int Flash(const std::string& port, const std::string& image, std::string* output) {
  char path[] = "/tmp/zq5826_flash_out_XXXXXX";
  const int fd = mkstemp(path);
  if (fd < 0) return -1;
  const pid_t pid = fork();
  if (pid == 0) {
    dup2(fd, STDOUT_FILENO);
    dup2(fd, STDERR_FILENO);
    execl(ZQ_FLASH_BINARY, ZQ_FLASH_BINARY, "-p", port.c_str(), image.c_str(), static_cast<char*>(nullptr));
    _exit(127);
  }
  int status = 0;
  if (pid > 0) waitpid(pid, &status, 0);
  output->clear();
  char buf[4096];
  ssize_t n;
  lseek(fd, 0, SEEK_SET);
  while ((n = read(fd, buf, sizeof buf)) > 0) output->append(buf, static_cast<std::size_t>(n));
  close(fd);
  unlink(path);
  return pid > 0 && WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Waits up to 20 s until the board has sent `text` (zq5826-sim prints what the programmed code sends).
bool WaitForOutput(const SimChild& sim, const std::string& text) {
  for (int i = 0; i < 2000; ++i) {
    if (sim.Out().find(text) != std::string::npos) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return false;
}

// A virtual board with `image` programmed into it and running; the test fails when that fails.
class ProgrammedBoard {
 public:
  explicit ProgrammedBoard(const std::string& image) : sim_(ZQ_SIM_PROGRAM, {"--fast", "--run-after"}) {
    port_ = sim_.WaitForPort();
    EXPECT_FALSE(port_.empty()) << sim_.Log();
    if (port_.empty()) return;
    std::string output;
    const int status = Flash(port_, image, &output);
    EXPECT_EQ(status, 0) << output << sim_.Log();
    programmed_ = status == 0;
  }
  bool programmed() const { return programmed_; }
  const std::string& port() const { return port_; }
  SimChild& sim() { return sim_; }

 private:
  SimChild sim_;
  std::string port_;
  bool programmed_ = false;
};

TEST(CExamples, GreetingSendsItsLinesAfterProgramming) {
  ProgrammedBoard board(ZQ_C_GREETING);
  ASSERT_TRUE(board.programmed());
  EXPECT_TRUE(WaitForOutput(board.sim(), "Hello in C from ZQ5826!\r\nRAM set up\r\n"))
      << board.sim().Out() << board.sim().Log();
  EXPECT_EQ(board.sim().Stop(), 0);
}

TEST(CExamples, EchoAnswersEveryByteItReceives) {
  ProgrammedBoard board(ZQ_C_ECHO);
  ASSERT_TRUE(board.programmed());
  const std::string ready = "Echo ready\r\n";
  ASSERT_TRUE(WaitForOutput(board.sim(), ready)) << board.sim().Out() << board.sim().Log();

  // Discard what the board sent before anyone listened (the boot session's last bytes, the ready
  // line), so that only answers are read below.
  const int fd = open(board.port().c_str(), O_RDWR | O_NOCTTY);
  ASSERT_GE(fd, 0);
  tcflush(fd, TCIFLUSH);
  close(fd);

  zq::link::PortHandle port = zq::link::OpenPort(board.port());
  ASSERT_NE(port, zq::link::kInvalidPort);
  zq::link::SetupPort(port);
  // Every byte value in one burst: the echo must keep up with a line that never pauses.
  std::vector<std::uint8_t> sent(256);
  for (int i = 0; i < 256; ++i) sent[static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(i);
  zq::link::SendBytes(port, sent.data(), sent.size());
  std::vector<std::uint8_t> answered;
  while (answered.size() < sent.size()) {
    const std::optional<std::uint8_t> byte = zq::link::ReceiveByte(port);
    if (!byte) break;
    answered.push_back(*byte);
  }
  zq::link::ClosePort(port);
  EXPECT_EQ(answered, sent) << board.sim().Log();
  EXPECT_EQ(board.sim().Stop(), 0);
}

}  // namespace
