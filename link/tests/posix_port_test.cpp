// The native POSIX backend on a real pseudo-terminal: the test holds the master side, the backend
// opens the slave side as it would open a serial port.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include "link/port.h"

namespace zq::link {
namespace {

class PtyPort : public ::testing::Test {
 protected:
  void SetUp() override {
    master_ = posix_openpt(O_RDWR | O_NOCTTY);
    ASSERT_GE(master_, 0);
    ASSERT_EQ(grantpt(master_), 0);
    ASSERT_EQ(unlockpt(master_), 0);
    path_ = ptsname(master_);
  }
  void TearDown() override {
    if (master_ >= 0) close(master_);
  }

  // Reads n bytes from the master side, waiting up to a second for each.
  std::vector<std::uint8_t> ReadMaster(std::size_t n) {
    std::vector<std::uint8_t> out;
    while (out.size() < n) {
      pollfd p{master_, POLLIN, 0};
      if (poll(&p, 1, 1000) <= 0) break;
      std::uint8_t buf[512];
      const ssize_t r = read(master_, buf, std::min(sizeof buf, n - out.size()));
      if (r <= 0) break;
      out.insert(out.end(), buf, buf + r);
    }
    return out;
  }

  int master_ = -1;
  std::string path_;
};

TEST_F(PtyPort, SecondOpenOfAHeldPortFailsAndSucceedsOnceClosed) {
  PortHandle first = OpenPort(path_);
  ASSERT_NE(first, kInvalidPort);
  // Fails for root too, whom the terminal's own exclusive mode lets through.
  EXPECT_EQ(OpenPort(path_), kInvalidPort);
  ClosePort(first);
  PortHandle again = OpenPort(path_);
  EXPECT_NE(again, kInvalidPort);
  ClosePort(again);
}

TEST_F(PtyPort, NamesThatAreNoSerialPortFailToOpen) {
  char file[] = "/tmp/zq_link_not_a_port_XXXXXX";
  const int fd = mkstemp(file);
  ASSERT_GE(fd, 0);
  close(fd);
  for (const std::string& name :
       {std::string(), std::string(file), std::string("/nonexistent/ttyS0"), std::string("/dev/null")}) {
    PortHandle port = OpenPort(name);
    EXPECT_EQ(port, kInvalidPort) << name;
    ClosePort(port);
  }
  unlink(file);
}

// Why a name that reaches no serial port could not be opened.
TEST_F(PtyPort, AFailedOpenSaysWhy) {
  char file[] = "/tmp/zq_link_not_a_port_XXXXXX";
  const int fd = mkstemp(file);
  ASSERT_GE(fd, 0);
  close(fd);
  const struct {
    std::string name;
    PortOpenError why;
  } cases[] = {
      {"/nonexistent/ttyS0", PortOpenError::kNoSuchPort},
      {"", PortOpenError::kNoSuchPort},
      {file, PortOpenError::kNotASerialPort},
      {"/tmp", PortOpenError::kNotASerialPort},
      {"/dev/" + std::string(5000, 't'), PortOpenError::kNameTooLong},
  };
  for (const auto& c : cases) {
    PortOpenError why = PortOpenError::kNone;
    EXPECT_EQ(OpenNativePortWithReason(c.name, why), nullptr) << c.name.substr(0, 40);
    EXPECT_EQ(why, c.why) << c.name.substr(0, 40);
  }
  unlink(file);
}

TEST_F(PtyPort, SetupLeavesThe9600Baud8N1RawLine) {
  PortHandle port = OpenPort(path_);
  ASSERT_NE(port, kInvalidPort);
  SetupPort(port);
  termios tio{};
  // The master side reports the settings of the slave side.
  ASSERT_EQ(tcgetattr(master_, &tio), 0);
  EXPECT_EQ(cfgetispeed(&tio), B9600);
  EXPECT_EQ(cfgetospeed(&tio), B9600);
  EXPECT_EQ(tio.c_cflag & CSIZE, static_cast<tcflag_t>(CS8));
  EXPECT_EQ(tio.c_cflag & (PARENB | CSTOPB | CRTSCTS), 0u);
  EXPECT_EQ(tio.c_cflag & (CREAD | CLOCAL), static_cast<tcflag_t>(CREAD | CLOCAL));
  EXPECT_EQ(tio.c_iflag & (IXON | IXOFF | IXANY | ICRNL | INLCR | IGNCR | ISTRIP | INPCK | PARMRK | IGNBRK | BRKINT),
            0u);
  EXPECT_EQ(tio.c_oflag & OPOST, 0u);
  EXPECT_EQ(tio.c_lflag & (ICANON | ECHO | ISIG | IEXTEN), 0u);
  ClosePort(port);
}

// Closing the port gives the terminal back with the settings it had before the open.
TEST_F(PtyPort, CloseRestoresTheSettingsThePortHadBefore) {
  termios before{};
  ASSERT_EQ(tcgetattr(master_, &before), 0);
  cfsetispeed(&before, B4800);
  cfsetospeed(&before, B4800);
  before.c_cflag |= PARENB;
  before.c_lflag |= ICANON | ECHO;
  before.c_cc[VMIN] = 3;
  ASSERT_EQ(tcsetattr(master_, TCSANOW, &before), 0);
  ASSERT_EQ(tcgetattr(master_, &before), 0);

  PortHandle port = OpenPort(path_);
  ASSERT_NE(port, kInvalidPort);
  SetupPort(port);
  termios during{};
  ASSERT_EQ(tcgetattr(master_, &during), 0);
  ASSERT_EQ(cfgetospeed(&during), B9600);  // the run's own settings were in force
  ClosePort(port);

  termios after{};
  ASSERT_EQ(tcgetattr(master_, &after), 0);
  EXPECT_EQ(cfgetispeed(&after), B4800);
  EXPECT_EQ(cfgetospeed(&after), B4800);
  EXPECT_EQ(after.c_iflag, before.c_iflag);
  EXPECT_EQ(after.c_oflag, before.c_oflag);
  EXPECT_EQ(after.c_cflag, before.c_cflag);
  EXPECT_EQ(after.c_lflag, before.c_lflag);
  EXPECT_EQ(std::vector<cc_t>(after.c_cc, after.c_cc + NCCS), std::vector<cc_t>(before.c_cc, before.c_cc + NCCS));
}

// Bytes that reached the terminal before the run began (late answers of an earlier run) are gone
// once the port is set up; the first byte read is one sent afterwards.
TEST_F(PtyPort, InputWaitingBeforeTheRunIsDiscardedAtSetup) {
  // Another holder of the terminal (as the virtual board keeps one) lets bytes queue before the open.
  const int holder = open(path_.c_str(), O_RDWR | O_NOCTTY);
  ASSERT_GE(holder, 0);
  const std::uint8_t stale[] = {'T', 0xAA, 0x00};
  ASSERT_EQ(write(master_, stale, sizeof stale), 3);
  PortHandle port = OpenPort(path_);
  ASSERT_NE(port, kInvalidPort);
  ASSERT_EQ(write(master_, stale, sizeof stale), 3);  // and between the open and the setup
  SetupPort(port);
  const std::uint8_t answer = 0x47;
  ASSERT_EQ(write(master_, &answer, 1), 1);
  EXPECT_EQ(ReceiveByte(port), std::optional<std::uint8_t>(0x47));
  ClosePort(port);
  close(holder);
}

TEST_F(PtyPort, EveryByteValuePassesUnchangedBothWays) {
  PortHandle port = OpenPort(path_);
  ASSERT_NE(port, kInvalidPort);
  SetupPort(port);
  std::vector<std::uint8_t> all(256);
  for (int i = 0; i < 256; ++i) all[static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(i);

  SendBytes(port, all.data(), all.size());
  EXPECT_EQ(ReadMaster(all.size()), all);

  ASSERT_EQ(write(master_, all.data(), all.size()), 256);
  std::vector<std::uint8_t> received;
  for (int i = 0; i < 256; ++i) {
    const auto b = ReceiveByte(port);
    if (!b) break;
    received.push_back(*b);
  }
  EXPECT_EQ(received, all);
  ClosePort(port);
}

TEST_F(PtyPort, AByteSentWhileTheHostWritesWaitsForTheNextRead) {
  PortHandle port = OpenPort(path_);
  ASSERT_NE(port, kInvalidPort);
  SetupPort(port);
  const std::uint8_t answer = 0x00;
  ASSERT_EQ(write(master_, &answer, 1), 1);  // arrives before the host has written anything
  const std::uint8_t zeros[11] = {};
  for (const std::uint8_t& z : zeros) SendBytes(port, &z, 1);
  EXPECT_EQ(ReadMaster(11), std::vector<std::uint8_t>(11, 0x00));
  EXPECT_EQ(ReceiveByte(port), std::optional<std::uint8_t>(0x00));
  ClosePort(port);
}

TEST_F(PtyPort, AReadWithNothingSentGivesNoneAfterTheAnswerTimeout) {
  PortHandle port = OpenPort(path_);
  ASSERT_NE(port, kInvalidPort);
  SetupPort(port);
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(ReceiveByte(port), std::nullopt);
  const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start);
  EXPECT_GE(ms.count(), kAnswerTimeoutMs);
  EXPECT_LT(ms.count(), kAnswerTimeoutMs + 500);
  EXPECT_FALSE(PortLost(port));  // a silent line is a time-out, not a lost port
  ClosePort(port);
}

void Ignore(int) {}

TEST_F(PtyPort, ASignalDuringTheWaitDoesNotEndIt) {
  // The command line's Ctrl-C handler interrupts a waiting read; the read must go on waiting for the
  // answer, or a cancel would turn into a time-out message.
  PortHandle port = OpenPort(path_);
  ASSERT_NE(port, kInvalidPort);
  SetupPort(port);
  struct sigaction sa {};
  struct sigaction old {};
  sa.sa_handler = Ignore;  // no SA_RESTART: poll returns EINTR
  sigemptyset(&sa.sa_mask);
  ASSERT_EQ(sigaction(SIGUSR1, &sa, &old), 0);
  const pthread_t reader = pthread_self();
  std::thread other_end([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    pthread_kill(reader, SIGUSR1);
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    const std::uint8_t answer = 0x47;
    EXPECT_EQ(write(master_, &answer, 1), 1);
  });
  EXPECT_EQ(ReceiveByte(port), std::optional<std::uint8_t>(0x47));
  other_end.join();
  sigaction(SIGUSR1, &old, nullptr);
  ClosePort(port);
}

// When the other end of the line goes away (the pseudo-terminal's master closed, as the driver hangs
// a serial port up when its USB adapter is unplugged): before the host waits, while it waits for an
// answer, or while it looks for a byte soon after a send.
enum class GoneWhen { kBeforeTheWait, kDuringTheWait, kDuringTheLook };

void PrintTo(GoneWhen when, std::ostream* os) {
  *os << (when == GoneWhen::kBeforeTheWait   ? "BeforeTheWait"
          : when == GoneWhen::kDuringTheWait ? "DuringTheWait"
                                             : "DuringTheLook");
}

class PtyPortGone : public PtyPort, public ::testing::WithParamInterface<GoneWhen> {};

// The port is lost, which is no time-out: the wait ends at once (not after the answer time-out),
// and every read and write after it fails at once too.
TEST_P(PtyPortGone, IsLostAndEndsTheWaitAtOnce) {
  PortHandle port = OpenPort(path_);
  ASSERT_NE(port, kInvalidPort);
  SetupPort(port);
  EXPECT_FALSE(PortLost(port));
  std::thread other_end;
  if (GetParam() == GoneWhen::kBeforeTheWait) {
    close(master_);
  } else {
    other_end = std::thread([fd = master_] {
      std::this_thread::sleep_for(std::chrono::milliseconds(200));
      close(fd);
    });
  }
  master_ = -1;
  const auto start = std::chrono::steady_clock::now();
  if (GetParam() == GoneWhen::kDuringTheLook) {
    const std::uint8_t frame = 0x57;
    SendBytes(port, &frame, 1);
    EXPECT_EQ(ReceiveSoonAfterSendByte(port, 3000000), std::nullopt);
  } else {
    EXPECT_EQ(ReceiveByte(port), std::nullopt);
  }
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(1));
  if (other_end.joinable()) other_end.join();
  EXPECT_TRUE(PortLost(port));
  const auto again = std::chrono::steady_clock::now();
  const std::uint8_t byte = 0x00;
  SendBytes(port, &byte, 1);
  EXPECT_EQ(ReceiveWaitingByte(port, 2000), std::nullopt);
  EXPECT_LT(std::chrono::steady_clock::now() - again, std::chrono::milliseconds(500));
  ClosePort(port);
}

INSTANTIATE_TEST_SUITE_P(OtherEnd, PtyPortGone,
                         ::testing::Values(GoneWhen::kBeforeTheWait, GoneWhen::kDuringTheWait,
                                           GoneWhen::kDuringTheLook),
                         [](const auto& info) { return ::testing::PrintToString(info.param); });

// The look for a byte soon after a send: a byte that is there in time is taken, one that this
// program only looks at after the wait has ended is left for the next read (it may have come
// later), and the look waits for nothing to drain. The rate the line reports follows SetBitRate.
TEST_F(PtyPort, ALookSoonAfterASendTakesOnlyAByteSeenInTime) {
  PortHandle port = OpenPort(path_);
  ASSERT_NE(port, kInvalidPort);
  SetupPort(port);
  EXPECT_EQ(PortBitRate(port), kLineBitRate);
  const std::uint8_t frame[34] = {0x57, 0x22};
  const std::uint8_t early = 0x47;

  SendBytes(port, frame, sizeof frame);
  ASSERT_EQ(write(master_, &early, 1), 1);
  EXPECT_EQ(ReceiveSoonAfterSendByte(port, 1000000), std::optional<std::uint8_t>(early));

  SendBytes(port, frame, sizeof frame);
  const auto sent = std::chrono::steady_clock::now();
  ASSERT_EQ(write(master_, &early, 1), 1);
  while (std::chrono::steady_clock::now() - sent < std::chrono::milliseconds(3)) std::this_thread::yield();
  EXPECT_EQ(ReceiveSoonAfterSendByte(port, 1000), std::nullopt);
  EXPECT_EQ(ReceiveWaitingByte(port, 0), std::optional<std::uint8_t>(early));

  SendBytes(port, frame, sizeof frame);
  EXPECT_EQ(ReceiveSoonAfterSendByte(port, 2000), std::nullopt);
  EXPECT_EQ(ReadMaster(3 * sizeof frame).size(), 3 * sizeof frame);

  ASSERT_TRUE(SetPortBitRate(port, 19200));
  EXPECT_EQ(PortBitRate(port), 19200);
  ClosePort(port);
}

}  // namespace
}  // namespace zq::link
