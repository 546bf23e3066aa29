// zq5826-sim as a separate program, reached the way a host reaches a board: through its
// pseudo-terminal with a small termios client.

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include "tools/zq5826-sim/sim_child.h"

namespace {

using zq::sim::testing::SimChild;

std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// A minimal host: raw 8N1 at a chosen rate.
class Host {
 public:
  Host() = default;
  Host(const Host&) = delete;
  Host& operator=(const Host&) = delete;
  void Open(const std::string& path) { fd_ = open(path.c_str(), O_RDWR | O_NOCTTY); }
  ~Host() {
    if (fd_ >= 0) close(fd_);
  }
  bool ok() const { return fd_ >= 0; }
  void SetRate(speed_t rate) {
    termios t{};
    tcgetattr(fd_, &t);
    cfmakeraw(&t);
    cfsetispeed(&t, rate);
    cfsetospeed(&t, rate);
    t.c_cflag = static_cast<tcflag_t>((t.c_cflag & ~(CSIZE | PARENB | CSTOPB)) | CS8 | CLOCAL | CREAD);
    tcsetattr(fd_, TCSANOW, &t);
  }
  void Send(std::uint8_t b) { ASSERT_EQ(write(fd_, &b, 1), 1); }
  std::optional<std::uint8_t> Exchange(std::uint8_t b, int timeout_ms = 3000) {
    Send(b);
    return Receive(timeout_ms);
  }
  // The run of eleven 0x00 at `rate`, then the first answer.
  std::optional<std::uint8_t> Zeros(speed_t rate, int timeout_ms = 3000) {
    SetRate(rate);
    for (int i = 0; i < 11; ++i) Send(0x00);
    return Receive(timeout_ms);
  }
  std::optional<std::uint8_t> Receive(int timeout_ms) {
    pollfd p{fd_, POLLIN, 0};
    if (poll(&p, 1, timeout_ms) <= 0) return std::nullopt;
    std::uint8_t b = 0;
    if (read(fd_, &b, 1) != 1) return std::nullopt;
    return b;
  }

 private:
  int fd_ = -1;
};

// Starts the simulator with `extra` options and opens its terminal as the host.
class Zq5826SimTest : public ::testing::Test {
 protected:
  ::testing::AssertionResult Start(std::vector<std::string> extra, bool open_host = true) {
    sim_ = std::make_unique<SimChild>(ZQ_SIM_PROGRAM, extra);
    if (sim_->WaitForPort().empty()) return ::testing::AssertionFailure() << "no terminal: " << sim_->Log();
    if (!open_host) return ::testing::AssertionSuccess();
    host_.Open(sim_->link());
    if (!host_.ok()) return ::testing::AssertionFailure() << "cannot open " << sim_->link();
    return ::testing::AssertionSuccess();
  }
  SimChild& sim() { return *sim_; }
  Host& host() { return host_; }

 private:
  std::unique_ptr<SimChild> sim_;
  Host host_;
};

TEST_F(Zq5826SimTest, AnswersTheHandshakeAndDumpsTheFlashAtExit) {
  ASSERT_TRUE(Start({}));
  SimChild& sim = this->sim();
  Host& host = this->host();
  EXPECT_EQ(host.Zeros(B9600), 0x00) << sim.Log();
  EXPECT_EQ(host.Exchange(0x55), 0xAA) << sim.Log();
  // The first line of standard output names the terminal the link points at.
  char target[256] = {};
  ASSERT_GT(readlink(sim.link().c_str(), target, sizeof target - 1), 0);
  EXPECT_EQ(sim.Out(), std::string(target) + "\n");
  EXPECT_EQ(sim.Stop(), 0) << sim.Log();
  const std::vector<std::uint8_t> dump = sim.Dump();
  ASSERT_EQ(dump.size(), 0x20000u);
  EXPECT_TRUE(std::all_of(dump.begin(), dump.end(), [](std::uint8_t b) { return b == 0xFF; }));
  struct stat st {};
  EXPECT_NE(lstat(sim.link().c_str(), &st), 0);  // the link is gone after a clean stop
}

// The dump goes through a temporary file of its own: a link planted where a fixed temporary name
// would be is neither followed nor left in the dump's place.
TEST_F(Zq5826SimTest, DumpIgnoresALinkPlantedBesideIt) {
  ASSERT_TRUE(Start({}, false));
  SimChild& sim = this->sim();
  const std::string victim = sim.folder() / "victim";
  std::ofstream(victim) << "keep me";
  ASSERT_EQ(symlink(victim.c_str(), (sim.dump_path() + ".tmp").c_str()), 0);
  EXPECT_EQ(sim.Stop(), 0) << sim.Log();
  EXPECT_EQ(ReadFile(victim), "keep me");
  struct stat st {};
  ASSERT_EQ(lstat(sim.dump_path().c_str(), &st), 0);
  EXPECT_TRUE(S_ISREG(st.st_mode));
  EXPECT_EQ(sim.Dump().size(), 0x20000u);
}

// What the chip sends while no host holds the terminal is lost, as on a line with no listener.
TEST_F(Zq5826SimTest, ChipBytesWhileNoHostHoldsTheTerminalAreLost) {
  ASSERT_TRUE(Start({"--trace"}, false));
  SimChild& sim = this->sim();
  {
    Host host;
    host.Open(sim.link());
    ASSERT_TRUE(host.ok());
    ASSERT_EQ(host.Zeros(B9600), 0x00) << sim.Log();
    host.Send(0x55);  // the answer comes after the host has closed the terminal
  }
  // Until the chip has sent its answer (a loaded machine may hold the board back), and a moment
  // more for the board to see the host gone.
  ASSERT_TRUE(sim.WaitForLog("host receives 0xAA", std::chrono::seconds(10))) << sim.Log();
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  Host later;
  later.Open(sim.link());
  ASSERT_TRUE(later.ok());
  EXPECT_EQ(later.Receive(300), std::nullopt);
  EXPECT_EQ(sim.Stop(), 0);
}

TEST_F(Zq5826SimTest, HostAtAnotherRateGetsNoAnswerUntilItUsesOneTheChipKnows) {
  ASSERT_TRUE(Start({"--trace"}));
  SimChild& sim = this->sim();
  Host& host = this->host();
  EXPECT_FALSE(host.Zeros(B19200, 500).has_value());
  EXPECT_EQ(host.Zeros(B9600), 0x00) << sim.Log();
  // The chip has answered from the measured zeros; the channel receives the zeros the host sent
  // after them, which may still be on the line.
  EXPECT_TRUE(sim.WaitForLog("chip receives 0x00", std::chrono::seconds(5))) << sim.Log();
  EXPECT_EQ(sim.Stop(), 0);
  const std::string log = sim.Log();
  EXPECT_NE(log.find("host sends 0x00 at 19200 bit/s"), std::string::npos) << log;
  EXPECT_NE(log.find("host sends 0x00 at 9600 bit/s"), std::string::npos) << log;
  EXPECT_NE(log.find("chip receives 0x00"), std::string::npos) << log;
  EXPECT_NE(log.find("host receives 0x00"), std::string::npos) << log;
}

TEST_F(Zq5826SimTest, HangupResetsTheBoardIntoBootMode) {
  ASSERT_TRUE(Start({}));
  SimChild& sim = this->sim();
  Host& host = this->host();
  ASSERT_EQ(host.Zeros(B9600), 0x00) << sim.Log();
  ASSERT_EQ(host.Exchange(0x55), 0xAA);
  // Past the handshake two zeros are a size of 0: the high byte is echoed, then the boot program
  // stops and answers nothing more.
  EXPECT_EQ(host.Zeros(B9600), 0x00);
  EXPECT_FALSE(host.Receive(300).has_value());
  EXPECT_FALSE(host.Zeros(B9600, 300).has_value());
  sim.Signal(SIGHUP);
  std::string log;
  for (int i = 0; i < 300 && log.find("reset in boot mode") == std::string::npos; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
    log = sim.Log();
  }
  ASSERT_NE(log.find("reset in boot mode"), std::string::npos) << log;
  while (host.Receive(100).has_value()) {
  }
  EXPECT_EQ(host.Zeros(B9600), 0x00) << sim.Log();
  EXPECT_EQ(host.Exchange(0x55), 0xAA);
  EXPECT_EQ(sim.Stop(), 0);
}

TEST_F(Zq5826SimTest, LineFaultsFromTheCommandLine) {
  ASSERT_TRUE(Start({"--fault", "to-host:1:replace:0xFF", "--fault", "to-host:2:drop"}));
  SimChild& sim = this->sim();
  Host& host = this->host();
  EXPECT_EQ(host.Zeros(B9600), 0x00) << sim.Log();
  EXPECT_EQ(host.Exchange(0x55), 0xFF) << sim.Log();
  EXPECT_FALSE(host.Exchange(0x03, 500).has_value());
  EXPECT_EQ(host.Exchange(0x00), 0x00);
  EXPECT_EQ(sim.Stop(), 0);
}

TEST_F(Zq5826SimTest, RunAfterResetsIntoUserModeOnceTheProgramHalts) {
  const std::string program = ReadFile(std::string(ZQ_SIM_TEST_PROGRAMS) + "/echo_program.bin");
  ASSERT_FALSE(program.empty());
  ASSERT_TRUE(Start({"--fast", "--run-after"}));
  SimChild& sim = this->sim();
  Host& host = this->host();
  ASSERT_EQ(host.Zeros(B9600), 0x00) << sim.Log();
  ASSERT_EQ(host.Exchange(0x55), 0xAA);
  ASSERT_EQ(host.Exchange(static_cast<std::uint8_t>(program.size() >> 8)), program.size() >> 8);
  ASSERT_EQ(host.Exchange(static_cast<std::uint8_t>(program.size())), program.size() & 0xFF);
  for (char c : program) ASSERT_EQ(host.Exchange(static_cast<std::uint8_t>(c)), static_cast<std::uint8_t>(c));
  EXPECT_EQ(host.Receive(3000), 0xAA);
  EXPECT_EQ(host.Receive(3000), 'O') << sim.Log();
  EXPECT_EQ(host.Receive(3000), 'K');
  EXPECT_FALSE(host.Receive(50).has_value());
  EXPECT_EQ(host.Exchange(0x20), 0x21);
  host.Send(0xFF);  // the program halts
  std::string log;
  for (int i = 0; i < 300; ++i) {
    log = sim.Log();
    if (log.find("reset in user mode") != std::string::npos) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  EXPECT_NE(log.find("reset in user mode"), std::string::npos) << log;
  EXPECT_EQ(sim.Stop(), 0);
}

// An unmapped access of the downloaded program: logged once with its address, size, direction and
// PC; with --strict-bus (the parameter) the CPU also stops there.
class Zq5826SimBusTest : public Zq5826SimTest, public ::testing::WithParamInterface<bool> {};

TEST_P(Zq5826SimBusTest, UnmappedAccessIsLoggedOnceAndStopsTheCpuWithStrictBus) {
  const bool strict = GetParam();
  const std::string program = ReadFile(std::string(ZQ_SIM_TEST_PROGRAMS) + "/unmapped_program.bin");
  ASSERT_FALSE(program.empty());
  std::vector<std::string> options = {"--fast"};
  if (strict) options.push_back("--strict-bus");
  ASSERT_TRUE(Start(options));
  SimChild& sim = this->sim();
  Host& host = this->host();
  ASSERT_EQ(host.Zeros(B9600), 0x00) << sim.Log();
  ASSERT_EQ(host.Exchange(0x55), 0xAA);
  ASSERT_EQ(host.Exchange(0x00), 0x00);
  ASSERT_EQ(host.Exchange(static_cast<std::uint8_t>(program.size())), program.size());
  for (char c : program) ASSERT_EQ(host.Exchange(static_cast<std::uint8_t>(c)), static_cast<std::uint8_t>(c));
  EXPECT_EQ(host.Receive(3000), 0xAA);
  const std::string line = "zq5826-sim: unmapped address 0xFFEF1F: byte read at pc 0xFFF300\n";
  const std::string stop = "zq5826-sim: the CPU stopped: strict bus: unmapped address 0xFFEF1F";
  // The second read (at 0xFFF306) comes right after the first: once the halt loop runs, both have.
  EXPECT_TRUE(sim.WaitForLog(strict ? stop : line, std::chrono::milliseconds(3000))) << sim.Log();
  EXPECT_EQ(sim.Stop(), 0);
  const std::string log = sim.Log();
  const std::size_t first = log.find(line);
  ASSERT_NE(first, std::string::npos) << log;
  EXPECT_EQ(log.find(line, first + 1), std::string::npos) << "logged twice: " << log;
  EXPECT_EQ(log.find(stop) != std::string::npos, strict) << log;
}

INSTANTIATE_TEST_SUITE_P(StrictBus, Zq5826SimBusTest, ::testing::Bool());

// The command line's outcomes: help and version end with 0, every error in it with 2 and a message
// that names what was wrong, before any terminal is made.
struct CommandLineCase {
  const char* name;
  const char* args;
  int status;
  const char* says;  // on standard output or standard error
};

void PrintTo(const CommandLineCase& c, std::ostream* os) { *os << c.name; }

class Zq5826SimCommandLineTest : public ::testing::TestWithParam<CommandLineCase> {};

TEST_P(Zq5826SimCommandLineTest, EndsWithItsStatusAndSaysWhy) {
  const CommandLineCase& c = GetParam();
  const std::string output = ::testing::TempDir() + "zq5826_sim_cli_" + c.name + ".txt";
  const std::string command = std::string("'") + ZQ_SIM_PROGRAM + "' " + c.args + " >'" + output + "' 2>&1 </dev/null";
  const int raw = std::system(command.c_str());
  ASSERT_TRUE(WIFEXITED(raw)) << command;
  const std::string said = ReadFile(output);
  EXPECT_EQ(WEXITSTATUS(raw), c.status) << said;
  EXPECT_NE(said.find(c.says), std::string::npos) << said;
  EXPECT_EQ(said.find("/dev/pts/"), std::string::npos) << "a terminal was made: " << said;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, Zq5826SimCommandLineTest,
    ::testing::Values(CommandLineCase{"Help", "--help", 0, "--fault"},
                      CommandLineCase{"Version", "--version", 0, "zq5826-sim "},
                      CommandLineCase{"UnknownOption", "--bogus", 2, "--bogus"},
                      CommandLineCase{"SpeedNotPositive", "--speed 0", 2, "--speed"},
                      CommandLineCase{"ClockOutOfRange", "--clock 5", 2, "--clock"},
                      CommandLineCase{"FaultUnreadable", "--fault to-host:x:drop", 2, "to-host:x:drop"},
                      CommandLineCase{"StrayArgument", "extra", 2, "extra"},
                      // A board started in user mode with --run has no boot program to flash it.
                      CommandLineCase{"RunWithRunAfter", "--run fw.mot --run-after", 2, "--run-after excludes --run"},
                      CommandLineCase{"RunWithEraseFails", "--erase-fails --run fw.mot", 2,
                                      "--run excludes --erase-fails"},
                      CommandLineCase{"StopAfterWithoutARun", "--stop-after 1", 2, "--stop-after: needs --run"},
                      CommandLineCase{"StopAfterNegative", "--run fw.mot --stop-after -1", 2, "--stop-after"},
                      CommandLineCase{"WaitForHostWithoutRun", "--wait-for-host", 2, "--wait-for-host requires --run"}),
    [](const ::testing::TestParamInfo<CommandLineCase>& info) { return std::string(info.param.name); });

}  // namespace
