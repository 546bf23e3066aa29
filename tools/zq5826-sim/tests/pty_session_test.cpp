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

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace {

std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// The simulator as a child process: its first stdout line is read back, stderr goes to a log.
class SimChild {
 public:
  explicit SimChild(std::vector<std::string> extra) {
    char dir[] = "/tmp/zq5826_sim_test_XXXXXX";
    if (mkdtemp(dir) == nullptr) return;
    dir_ = dir;
    link_ = dir_ + "/port";
    dump_ = dir_ + "/flash.bin";
    log_ = dir_ + "/stderr.log";
    out_ = dir_ + "/stdout.log";
    std::vector<std::string> args{ZQ_SIM_PROGRAM, "--link", link_, "--dump", dump_};
    args.insert(args.end(), extra.begin(), extra.end());
    pid_ = fork();
    if (pid_ == 0) {
      if (!freopen(out_.c_str(), "w", stdout) || !freopen(log_.c_str(), "w", stderr)) _exit(126);
      std::vector<char*> argv;
      for (auto& a : args) argv.push_back(a.data());
      argv.push_back(nullptr);
      execv(argv[0], argv.data());
      _exit(127);
    }
  }
  ~SimChild() {
    Stop();
    for (const std::string& f : {link_, dump_, log_, out_}) unlink(f.c_str());
    if (!dir_.empty()) rmdir(dir_.c_str());
  }
  bool WaitForLink() const {
    struct stat st {};
    for (int i = 0; i < 500; ++i) {
      if (lstat(link_.c_str(), &st) == 0) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
  }
  void Signal(int sig) const {
    if (pid_ > 0) kill(pid_, sig);
  }
  // SIGTERM, then the exit status (-1 if it did not end normally).
  int Stop() {
    if (pid_ <= 0) return status_;
    kill(pid_, SIGTERM);
    int status = 0;
    waitpid(pid_, &status, 0);
    pid_ = -1;
    status_ = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return status_;
  }
  const std::string& link() const { return link_; }
  std::string Dump() const { return ReadFile(dump_); }
  std::string Log() const { return ReadFile(log_); }
  std::string Out() const { return ReadFile(out_); }

 private:
  pid_t pid_ = -1;
  int status_ = -1;
  std::string dir_, link_, dump_, log_, out_;
};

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
  ::testing::AssertionResult Start(std::vector<std::string> extra) {
    sim_ = std::make_unique<SimChild>(std::move(extra));
    if (!sim_->WaitForLink()) return ::testing::AssertionFailure() << "no terminal: " << sim_->Log();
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
  const std::string dump = sim.Dump();
  ASSERT_EQ(dump.size(), 0x20000u);
  EXPECT_EQ(dump.find_first_not_of('\xFF'), std::string::npos);
  struct stat st {};
  EXPECT_NE(lstat(sim.link().c_str(), &st), 0);  // the link is gone after a clean stop
}

TEST_F(Zq5826SimTest, HostAtAnotherRateGetsNoAnswerUntilItUsesOneTheChipKnows) {
  ASSERT_TRUE(Start({"--trace"}));
  SimChild& sim = this->sim();
  Host& host = this->host();
  EXPECT_FALSE(host.Zeros(B19200, 500).has_value());
  EXPECT_EQ(host.Zeros(B9600), 0x00) << sim.Log();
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

}  // namespace
