// zq5826-sim --gdb: the remote stub on a TCP port of the loopback address, with a tiny firmware:
// one GDB at a time, and a dropped connection ends the simulator or (--gdb-wait) waits for the
// next one. Packets are written by hand here; the end-to-end runs with GDB itself are elsewhere.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "tools/zq5826-sim/sim_child.h"

namespace {

using zq::sim::testing::PrivateFolder;
using zq::sim::testing::SimChild;

// The reset vector points at 0x000100, where a loop increments r0l and stores it at 0xffef20:
//   100 mov.l #0xfff000,er7; 106 mov.b #0x55,r0l; 108 inc.b r0l; 10a mov.b r0l,@0xffef20:24;
//   110 mov.b @0xffef20:24,r1l; 116 bra 108
std::vector<std::uint8_t> LoopImage() {
  std::vector<std::uint8_t> image(0x118, 0xFF);
  const std::uint8_t vector[] = {0x00, 0x00, 0x01, 0x00};
  const std::uint8_t code[] = {0x7A, 0x07, 0x00, 0xFF, 0xF0, 0x00, 0xF8, 0x55, 0x0A, 0x08, 0x6A, 0xA8,
                               0x00, 0xFF, 0xEF, 0x20, 0x6A, 0x29, 0x00, 0xFF, 0xEF, 0x20, 0x40, 0xF0};
  std::copy(std::begin(vector), std::end(vector), image.begin());
  std::copy(std::begin(code), std::end(code), image.begin() + 0x100);
  return image;
}

std::string Wire(const std::string& payload) {
  unsigned sum = 0;
  for (char c : payload) sum += static_cast<std::uint8_t>(c);
  char tail[4];
  std::snprintf(tail, sizeof tail, "#%02x", sum & 0xFF);
  return "$" + payload + tail;
}

class Client {
 public:
  explicit Client(int port) : fd_(socket(AF_INET, SOCK_STREAM, 0)) {
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(static_cast<std::uint16_t>(port));
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ok_ = fd_ >= 0 && connect(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
  }
  ~Client() { Close(); }
  Client(const Client&) = delete;
  Client& operator=(const Client&) = delete;
  bool ok() const { return ok_; }
  void Close() {
    if (fd_ >= 0) close(fd_);
    fd_ = -1;
  }
  void Send(const std::string& bytes) { ASSERT_EQ(write(fd_, bytes.data(), bytes.size()), ssize_t(bytes.size())); }
  // Reads until `got` ends with a whole packet (or the peer closes, or 10 s pass without a byte).
  std::string ReceiveReply() {
    std::string got;
    for (;;) {
      const std::size_t hash = got.rfind('#');
      if (hash != std::string::npos && hash + 3 == got.size()) return got;
      if (!ReadSome(&got)) return got;
    }
  }
  // True when the peer closed the connection (within 10 s).
  bool ClosedByPeer() {
    std::string ignored;
    while (ReadSome(&ignored)) {
    }
    return closed_;
  }
  // The stop reply after a resume (the ack first).
  std::string Ask(const std::string& payload) {
    Send(Wire(payload));
    return ReceiveReply();
  }

 private:
  bool ReadSome(std::string* got) {
    pollfd p{fd_, POLLIN, 0};
    if (poll(&p, 1, 10000) <= 0) return false;
    char buffer[512];
    const ssize_t n = read(fd_, buffer, sizeof buffer);
    if (n <= 0) {
      closed_ = true;
      return false;
    }
    got->append(buffer, static_cast<std::size_t>(n));
    return true;
  }
  int fd_;
  bool ok_ = false;
  bool closed_ = false;
};

class GdbPortTest : public ::testing::Test {
 protected:
  // Starts the simulator with the loop in flash, `extra` options after --gdb 0; the port it listens on.
  int Start(const std::vector<std::string>& extra = {}) {
    const std::string image = folder_ / "loop.bin";
    const std::vector<std::uint8_t> bytes = LoopImage();
    std::ofstream(image, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    std::vector<std::string> args{"--run", image, "--gdb", "0"};
    args.insert(args.end(), extra.begin(), extra.end());
    sim_ = std::make_unique<SimChild>(ZQ_SIM_PROGRAM, args);
    const std::string prefix = "GDB stub listening on 127.0.0.1:";
    if (!sim_->WaitForLog(prefix, std::chrono::seconds(10))) return -1;
    const std::string log = sim_->Log();
    return std::stoi(log.substr(log.find(prefix) + prefix.size()));
  }

  PrivateFolder folder_;
  std::unique_ptr<SimChild> sim_;
};

TEST_F(GdbPortTest, ServesOneGdbAtATimeAndEndsWhenItsConnectionDrops) {
  const int port = Start();
  ASSERT_GT(port, 0) << sim_->Log();
  Client gdb(port);
  ASSERT_TRUE(gdb.ok());
  EXPECT_EQ(gdb.Ask("?"), "+" + Wire("S05"));  // stopped before the first instruction
  EXPECT_EQ(gdb.Ask("p9"), "+" + Wire("00000100"));
  {
    Client second(port);
    ASSERT_TRUE(second.ok());
    EXPECT_TRUE(second.ClosedByPeer());
  }
  EXPECT_TRUE(sim_->WaitForLog("refused a second GDB connection", std::chrono::seconds(10))) << sim_->Log();
  EXPECT_EQ(gdb.Ask("Z0,10a,2"), "+" + Wire("OK"));
  EXPECT_EQ(gdb.Ask("c"), "+" + Wire("T05swbreak:;"));
  EXPECT_EQ(gdb.Ask("p9"), "+" + Wire("0000010a"));
  // Running, then the connection goes: without --gdb-wait the simulator ends.
  EXPECT_EQ(gdb.Ask("z0,10a,2"), "+" + Wire("OK"));
  gdb.Send(Wire("c"));
  gdb.Close();
  EXPECT_EQ(sim_->Wait(std::chrono::seconds(20)), 0) << sim_->Log();
  EXPECT_NE(sim_->Log().find("the GDB connection was closed; ending"), std::string::npos) << sim_->Log();
}

TEST_F(GdbPortTest, WithGdbWaitADroppedConnectionStopsTheChipUntilTheNextOne) {
  const int port = Start({"--gdb-wait"});
  ASSERT_GT(port, 0) << sim_->Log();
  {
    Client gdb(port);
    ASSERT_TRUE(gdb.ok());
    EXPECT_EQ(gdb.Ask("Z0,116,2"), "+" + Wire("OK"));
    EXPECT_EQ(gdb.Ask("c"), "+" + Wire("T05swbreak:;"));
    gdb.Send(Wire("c"));  // and gone while the chip runs (the breakpoints go with it)
  }
  ASSERT_TRUE(sim_->WaitForLog("until GDB connects again", std::chrono::seconds(10))) << sim_->Log();
  Client next(port);
  ASSERT_TRUE(next.ok());
  EXPECT_EQ(next.Ask("?"), "+" + Wire("S05"));
  const std::string pc = next.Ask("p9");
  EXPECT_EQ(pc.size(), 1 + 1 + 8 + 3u) << pc;
  // A kill ends the simulator.
  next.Send(Wire("k"));
  EXPECT_EQ(sim_->Wait(std::chrono::seconds(20)), 0) << sim_->Log();
  EXPECT_NE(sim_->Log().find("GDB ended the run"), std::string::npos) << sim_->Log();
}

TEST_F(GdbPortTest, DetachLetsTheFirmwareRunToItsEnd) {
  const int port = Start({"--stop-after", "0.01"});
  ASSERT_GT(port, 0) << sim_->Log();
  Client gdb(port);
  ASSERT_TRUE(gdb.ok());
  EXPECT_EQ(gdb.Ask("D"), "+" + Wire("OK"));
  EXPECT_TRUE(gdb.ClosedByPeer());
  EXPECT_EQ(sim_->Wait(std::chrono::seconds(20)), 4) << sim_->Log();  // --stop-after's time ran out
  EXPECT_NE(sim_->Log().find("GDB detached"), std::string::npos) << sim_->Log();
}

TEST_F(GdbPortTest, TheEndOfTheRunIsReportedToAWaitingGdb) {
  const int port = Start({"--stop-after", "0.01"});
  ASSERT_GT(port, 0) << sim_->Log();
  Client gdb(port);
  ASSERT_TRUE(gdb.ok());
  EXPECT_EQ(gdb.Ask("c"), "+" + Wire("W04"));
  EXPECT_EQ(sim_->Wait(std::chrono::seconds(20)), 4) << sim_->Log();
}

}  // namespace
