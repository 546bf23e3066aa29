// The low-latency opener around the native backend, on a pseudo-terminal (which has no low-latency
// mode, so the request is refused and the port is used as it is): it must open, carry bytes,
// release the port on close, and never get past another program's hold on the port.
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <sys/file.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <string>

#include "cli/low_latency.h"

namespace zq::cli {
namespace {

class PtyTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char name[256] = {};
    ASSERT_EQ(openpty(&master_, &slave_, name, nullptr, nullptr), 0);
    path_ = name;
  }
  void TearDown() override {
    close(slave_);
    close(master_);
  }
  std::string ReadMaster(std::size_t n) {
    std::string out;
    while (out.size() < n) {
      pollfd p{master_, POLLIN, 0};
      if (poll(&p, 1, 2000) <= 0) break;
      char buffer[64];
      const ssize_t got = read(master_, buffer, sizeof buffer);
      if (got <= 0) break;
      out.append(buffer, static_cast<std::size_t>(got));
    }
    return out;
  }

  int master_ = -1;
  int slave_ = -1;
  std::string path_;
};

TEST_F(PtyTest, APortWithoutLowLatencyModeOpensCarriesBytesAndIsReleasedOnClose) {
  const link::PortOpener opener = LowLatencyOpener(link::OpenNativePort);
  for (int round = 0; round < 2; ++round) {  // the second open proves the first close released it
    SCOPED_TRACE(round);
    std::unique_ptr<link::SerialLine> line = opener(path_);
    ASSERT_TRUE(line);
    line->Setup();
    const std::uint8_t bytes[] = {0x00, 0x55, 0xAA};
    line->Send(bytes, sizeof bytes);
    EXPECT_EQ(ReadMaster(3), std::string("\x00\x55\xAA", 3));
  }
}

TEST_F(PtyTest, APortThatAnotherProgramHoldsIsNotOpened) {
  const int other = open(path_.c_str(), O_RDWR | O_NOCTTY);
  ASSERT_GE(other, 0);
  ASSERT_EQ(flock(other, LOCK_EX | LOCK_NB), 0);
  EXPECT_FALSE(LowLatencyOpener(link::OpenNativePort)(path_));
  close(other);
  EXPECT_FALSE(LowLatencyOpener(link::OpenNativePort)("/nonexistent/zq-port"));
}

}  // namespace
}  // namespace zq::cli
