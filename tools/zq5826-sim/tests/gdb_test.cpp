// zq5826-sim --gdb: the remote stub on a TCP port of the loopback address, with a tiny firmware:
// one GDB at a time, and a dropped connection ends the simulator or (--gdb-wait) waits for the
// next one. Packets are written by hand here; the end-to-end runs with GDB itself are elsewhere.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "sim/gdb/tests/loop_program.h"
#include "tools/zq5826-sim/sim_child.h"

namespace {

using zq::sim::testing::PrivateFolder;
using zq::sim::testing::SimChild;

using zq::sim::gdb::testing::LoopImage;
using zq::sim::gdb::testing::Wire;

// Writes the loop's image into `folder`; its path.
std::string WriteLoopImage(const PrivateFolder& folder) {
  const std::string path = folder / "loop.bin";
  const std::vector<std::uint8_t> bytes = LoopImage();
  std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), bytes.size());
  return path;
}

class Client {
 public:
  // `receive_buffer`: the socket's receive buffer in bytes (0: the system's).
  explicit Client(int port, int receive_buffer = 0) : fd_(socket(AF_INET, SOCK_STREAM, 0)) {
    if (receive_buffer > 0) setsockopt(fd_, SOL_SOCKET, SO_RCVBUF, &receive_buffer, sizeof receive_buffer);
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
    const std::string image = WriteLoopImage(folder_);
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

// Clients that misbehave: many that connect and go at once while one is connected, and one that
// sends requests and never reads the replies. None holds the board or the connected client up for
// long, and SIGTERM ends the simulator at once. The time bounds are far above what a working stub
// takes (milliseconds) and far below what a stalled one did (a refused client waiting in a full
// queue costs a second's retry of its connect; a reply nobody reads waited 5 s).
TEST_F(GdbPortTest, ExtraClientsAreRefusedAtOnceWithoutSlowingTheConnectedOne) {
  const int port = Start();
  ASSERT_GT(port, 0) << sim_->Log();
  Client gdb(port);
  ASSERT_TRUE(gdb.ok());
  EXPECT_EQ(gdb.Ask("?"), "+" + Wire("S05"));
  const auto start = std::chrono::steady_clock::now();
  for (int i = 0; i < 300; ++i) {
    Client extra(port);
    ASSERT_TRUE(extra.ok()) << i;
    if (i % 50 == 0) {
      EXPECT_TRUE(extra.ClosedByPeer()) << i;
      EXPECT_EQ(gdb.Ask("p9"), "+" + Wire("00000100")) << i;
    }
  }
  EXPECT_EQ(gdb.Ask("p9"), "+" + Wire("00000100"));
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(10));
}

// 3000 requests for 1 KiB of memory each: some 6 MB of replies, more than the sockets hold.
std::string ManyRequests() {
  std::string requests;
  for (int i = 0; i < 3000; ++i) requests += Wire("m0,400");
  return requests;
}

TEST_F(GdbPortTest, AClientThatNeverReadsIsDroppedAfterASecondAndSigtermEndsAtOnce) {
  const int port = Start({"--gdb-wait"});
  ASSERT_GT(port, 0) << sim_->Log();
  {
    Client deaf(port, 4096);
    ASSERT_TRUE(deaf.ok());
    const auto start = std::chrono::steady_clock::now();
    deaf.Send(ManyRequests());
    EXPECT_TRUE(
        sim_->WaitForLog("the GDB connection took no reply for a second; the chip is stopped until GDB "
                         "connects again",
                         std::chrono::seconds(10)))
        << sim_->Log();
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(4));
  }
  // The next client is served.
  Client gdb(port);
  ASSERT_TRUE(gdb.ok());
  EXPECT_EQ(gdb.Ask("?"), "+" + Wire("S05"));
  // This one stops reading too; SIGTERM does not wait for its replies' time-out.
  gdb.Send(ManyRequests());
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(sim_->Stop(), 0) << sim_->Log();
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(900)) << sim_->Log();
}

// --gdb -: the protocol alone on standard output (the terminal's path and the log on standard
// error), and the end of standard input ends the simulator.
// zq5826-sim --gdb - with the loop in flash, its standard input and output on pipes (`to_sim` is
// written, `from_sim` read), its standard error in `log`; the child's pid.
pid_t StartOnPipes(const PrivateFolder& folder, const std::string& log, int* to_sim, int* from_sim) {
  const std::string image = WriteLoopImage(folder);
  int in[2], out[2];
  if (pipe(in) != 0 || pipe(out) != 0) return -1;
  const pid_t pid = fork();
  if (pid == 0) {
    dup2(in[0], STDIN_FILENO);
    dup2(out[1], STDOUT_FILENO);
    if (!freopen(log.c_str(), "w", stderr)) _exit(126);
    close(in[1]);
    close(out[0]);
    std::vector<std::string> args{ZQ_SIM_PROGRAM, "--link", folder / "port", "--run", image, "--gdb", "-"};
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    execv(argv[0], argv.data());
    _exit(127);
  }
  close(in[0]);
  close(out[1]);
  *to_sim = in[1];
  *from_sim = out[0];
  return pid;
}

TEST(GdbPipeTest, SpeaksOnStandardInputAndOutputOnly) {
  PrivateFolder folder;
  const std::string log = folder / "sim.log";
  int to_sim[2] = {-1, -1}, from_sim[2] = {-1, -1};  // the ends this side uses: [1] and [0]
  const pid_t pid = StartOnPipes(folder, log, &to_sim[1], &from_sim[0]);
  ASSERT_GT(pid, 0);
  const auto ask = [&](const std::string& payload) {
    const std::string packet = Wire(payload);
    EXPECT_EQ(write(to_sim[1], packet.data(), packet.size()), ssize_t(packet.size()));
    std::string got;
    while (got.size() < 3 || got[got.size() - 3] != '#') {
      pollfd p{from_sim[0], POLLIN, 0};
      char c;
      if (poll(&p, 1, 10000) <= 0 || read(from_sim[0], &c, 1) != 1) break;
      got += c;
    }
    return got;
  };
  EXPECT_EQ(ask("?"), "+" + Wire("S05"));
  EXPECT_EQ(ask("m100,2"), "+" + Wire("7a07"));
  close(to_sim[1]);
  int status = 0;
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  char rest[64];
  EXPECT_EQ(read(from_sim[0], rest, sizeof rest), 0);  // nothing else on standard output
  close(from_sim[0]);
  const std::string text = zq::sim::testing::ReadText(log);
  EXPECT_NE(text.find("/dev/pts/"), std::string::npos) << text;  // the terminal's path, on standard error
  EXPECT_NE(text.find("the GDB connection was closed; ending"), std::string::npos) << text;
}

// A GDB on the pipes that sends and never reads: SIGTERM ends the simulator at once all the same,
// though its reply waits for room in a pipe that blocks.
TEST(GdbPipeTest, SigtermEndsTheSimulatorWhileItsRepliesFindNoRoom) {
  PrivateFolder folder;
  int to_sim = -1, from_sim = -1;
  const pid_t pid = StartOnPipes(folder, folder / "sim.log", &to_sim, &from_sim);
  ASSERT_GT(pid, 0);
  const std::string requests = ManyRequests();  // far more replies than a pipe holds
  EXPECT_EQ(write(to_sim, requests.data(), requests.size()), ssize_t(requests.size()));
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  const auto start = std::chrono::steady_clock::now();
  kill(pid, SIGTERM);
  int status = 0;
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(900));
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  close(to_sim);
  close(from_sim);
}

}  // namespace
