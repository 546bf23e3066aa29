// zq5826-sim with the real zq5826-flash as its host: runs one after another with a reset between,
// a failed or killed run before a good one, the terminal's settings and exclusive use between
// hosts, two opens of the terminal at the same moment, and the flash dumps of both programs.

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "tools/zq5826-sim/sim_child.h"

namespace {

using zq::sim::testing::ChildProgram;
using zq::sim::testing::PrivateFolder;
using zq::sim::testing::ReadBytes;
using zq::sim::testing::ReadText;
using zq::sim::testing::SimChild;

using zq::sim::testing::BecomeNobodyIfRoot;
using zq::sim::testing::kChildSetupFailed;
using zq::sim::testing::kNobody;

// Three blocks of data, so a run has a few frames.
std::vector<std::uint8_t> Image() {
  std::vector<std::uint8_t> image(96);
  for (std::size_t i = 0; i < image.size(); ++i) image[i] = static_cast<std::uint8_t>(i * 7 + 3);
  return image;
}

class HostRunsTest : public ::testing::Test {
 protected:
  // Starts the board and writes the image where any user can read it.
  ::testing::AssertionResult Start(const std::vector<std::string>& extra) {
    sim_ = std::make_unique<SimChild>(ZQ_SIM_PROGRAM, extra);
    if (sim_->WaitForPort().empty()) return ::testing::AssertionFailure() << "no terminal: " << sim_->Log();
    char target[256] = {};
    if (readlink(sim_->link().c_str(), target, sizeof target - 1) <= 0) return ::testing::AssertionFailure();
    port_ = target;
    // An unprivileged flasher must be able to open the board's terminal and read the image.
    if (geteuid() == 0 && chmod(port_.c_str(), 0666) != 0) return ::testing::AssertionFailure() << "chmod";
    return WriteImage();
  }

  ::testing::AssertionResult WriteImage() {
    if (!files_.ok() || chmod(files_.path().c_str(), 0755) != 0) return ::testing::AssertionFailure() << "folder";
    const std::vector<std::uint8_t> image = Image();
    std::ofstream(image_, std::ios::binary)
        .write(reinterpret_cast<const char*>(image.data()), static_cast<std::streamsize>(image.size()));
    return ::testing::AssertionSuccess();
  }

  std::unique_ptr<ChildProgram> StartFlash(const std::string& name, bool unprivileged = false) {
    return std::make_unique<ChildProgram>(std::vector<std::string>{ZQ_FLASH_PROGRAM, image_, "-p", port_}, files_, name,
                                          unprivileged ? BecomeNobodyIfRoot : std::function<bool()>());
  }

  // Runs the flasher to its end: its exit status; its output goes to `output`.
  int Flash(const std::string& name, std::string* output, bool unprivileged = false) {
    std::unique_ptr<ChildProgram> flash = StartFlash(name, unprivileged);
    const int status = flash->Wait();
    *output = flash->Out() + flash->Log();
    return status;
  }

  // Resets the board (SIGHUP) and waits until it has done so.
  ::testing::AssertionResult ResetBoard() {
    const std::string mark = "reset in boot mode";
    const std::size_t before = Count(sim_->Log(), mark);
    sim_->Signal(SIGHUP);
    for (int i = 0; i < 500; ++i) {
      if (Count(sim_->Log(), mark) > before) return ::testing::AssertionSuccess();
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return ::testing::AssertionFailure() << "no reset: " << sim_->Log();
  }

  // True once process `pid` holds the board's terminal open (waits up to ten seconds).
  bool HoldsPort(pid_t pid) const {
    const std::string fds = "/proc/" + std::to_string(pid) + "/fd";
    for (int i = 0; i < 1000; ++i) {
      if (DIR* d = opendir(fds.c_str())) {
        bool found = false;
        while (const dirent* e = readdir(d)) {
          char target[256] = {};
          const std::string fd = fds + "/" + e->d_name;
          if (readlink(fd.c_str(), target, sizeof target - 1) > 0 && port_ == target) found = true;
        }
        closedir(d);
        if (found) return true;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
  }

  static std::size_t Count(const std::string& text, const std::string& part) {
    std::size_t n = 0;
    for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
    return n;
  }

  SimChild& sim() { return *sim_; }

  PrivateFolder files_;
  const std::string image_ = files_ / "image.bin";
  std::string port_;
  std::unique_ptr<SimChild> sim_;
};

// After each run the writer program, left waiting for a frame, reports its time-out ('T') to a
// terminal no host holds; the next run, after a reset, must not take it for an answer.
TEST_F(HostRunsTest, RunsBackToBackWithAResetBetween) {
  ASSERT_TRUE(Start({"--fast", "--speed", "10", "--trace"}));
  for (int run = 1; run <= 3; ++run) {
    SCOPED_TRACE("run " + std::to_string(run));
    std::string output;
    ASSERT_EQ(Flash("run" + std::to_string(run), &output), 0) << output << sim().Log();
    // The writer's wait for the next frame (about 2 s of board time) ends with its 'T', the last
    // byte the chip sends.
    bool timed_out = false;
    for (int i = 0; i < 1000 && !timed_out; ++i) {
      const std::string log = sim().Log();
      const std::size_t last = log.rfind("host receives");
      timed_out = last != std::string::npos && log.compare(last, 18, "host receives 0x54") == 0;
      if (!timed_out) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    ASSERT_TRUE(timed_out) << sim().Log();
    ASSERT_TRUE(ResetBoard());
  }
  ASSERT_EQ(sim().Stop(), 0);
  std::vector<std::uint8_t> expected(0x20000, 0xFF);
  const std::vector<std::uint8_t> image = Image();
  std::copy(image.begin(), image.end(), expected.begin());
  EXPECT_EQ(sim().Dump(), expected);
}

// A board behind a USB-serial adapter with FTDI's default latency timer, paced to wall time: every
// answer the flasher waits for comes 16 ms late, and the run still completes with the image in flash.
TEST_F(HostRunsTest, RunsThroughAnAdapterWithA16MsLatencyTimer) {
  ASSERT_TRUE(Start({"--adapter-latency", "16"}));
  std::string output;
  ASSERT_EQ(Flash("adapter", &output), 0) << output << sim().Log();
  ASSERT_EQ(sim().Stop(), 0);
  std::vector<std::uint8_t> expected(0x20000, 0xFF);
  const std::vector<std::uint8_t> image = Image();
  std::copy(image.begin(), image.end(), expected.begin());
  EXPECT_EQ(sim().Dump(), expected);
}

// The chip's first answer comes after the flasher has given up; it arrives while no host holds
// the terminal, and the next run must not read it. The flasher waits 5010 ms for the answer after
// its eleven 0x00 bytes, which on a loaded machine can reach the board over more than a second, and
// the unpaced board can run ahead of the wall clock: the answer is held back 9 s, so it comes
// seconds after the flasher gave up (with 6 s it once came in time and the run succeeded).
TEST_F(HostRunsTest, AFailedRunThenAGoodOne) {
  ASSERT_TRUE(Start({"--fast", "--trace", "--fault", "to-host:0:delay:9000"}));
  std::string output;
  ASSERT_EQ(Flash("failed", &output), 5) << output << sim().Log();
  // Until the late answer has been sent.
  sim().WaitForLog("host receives", std::chrono::seconds(15));
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  ASSERT_TRUE(ResetBoard());
  EXPECT_EQ(Flash("good", &output), 0) << output << sim().Log();
}

// A flasher killed while it holds the port exclusively (TIOCEXCL) leaves the terminal to the next
// one, as a serial port is freed when the program holding it ends.
TEST_F(HostRunsTest, AKilledFlasherThenAnotherRun) {
  ASSERT_TRUE(Start({"--fast"}));
  std::unique_ptr<ChildProgram> killed = StartFlash("killed", true);
  const bool held = HoldsPort(killed->pid());
  if (!held && killed->Wait() == kChildSetupFailed) {
    GTEST_SKIP() << "cannot run the flasher as an unprivileged user (uid " << kNobody << ")";
  }
  ASSERT_TRUE(held) << killed->Log();
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  killed->Stop(SIGKILL);
  ASSERT_TRUE(ResetBoard());
  std::string output;
  EXPECT_EQ(Flash("next", &output, true), 0) << output << sim().Log();
}

// True once process `pid` is stopped by a signal (waits up to ten seconds).
bool Stopped(pid_t pid) {
  for (int i = 0; i < 1000; ++i) {
    const std::string stat = ReadText("/proc/" + std::to_string(pid) + "/stat");
    const std::size_t name_end = stat.rfind(") ");
    if (name_end != std::string::npos && name_end + 2 < stat.size() && stat[name_end + 2] == 'T') return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return false;
}

// True once process `pid` runs the flasher's program (waits up to ten seconds).
bool RunsFlasher(pid_t pid) {
  const std::string flasher = std::filesystem::canonical(ZQ_FLASH_PROGRAM).string();
  const std::string exe = "/proc/" + std::to_string(pid) + "/exe";
  for (int i = 0; i < 1000; ++i) {
    char target[4096] = {};
    if (readlink(exe.c_str(), target, sizeof target - 1) > 0 && flasher == target) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return false;
}

// Two opens of the terminal at the same moment give the board a single open notice (inotify merges
// two alike notices that have not been read). One opener gives up and closes; the other is the
// flasher, whose run must get every answer. The board is stopped until both opens and the close
// have happened, so that it finds their notices queued together.
TEST_F(HostRunsTest, TwoOpensAtOnceOneGivesUpTheOtherRunsToTheEnd) {
  ASSERT_TRUE(Start({"--fast"}));
  sim().Signal(SIGSTOP);
  ASSERT_TRUE(Stopped(sim().pid()));
  const int gives_up = open(port_.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (gives_up < 0) sim().Signal(SIGCONT);
  ASSERT_GE(gives_up, 0) << std::strerror(errno);
  std::unique_ptr<ChildProgram> flash = StartFlash("runs");
  // Until it runs the flasher, the child holds a copy of the descriptor opened above.
  const bool held = RunsFlasher(flash->pid()) && HoldsPort(flash->pid());
  close(gives_up);
  sim().Signal(SIGCONT);
  ASSERT_TRUE(held) << flash->Log();
  EXPECT_EQ(flash->Wait(), 0) << flash->Out() << flash->Log() << sim().Log();
  ASSERT_EQ(sim().Stop(), 0);
  const std::vector<std::uint8_t> image = Image();
  const std::vector<std::uint8_t> dump = sim().Dump();
  ASSERT_EQ(dump.size(), 0x20000u);
  EXPECT_TRUE(std::equal(image.begin(), image.end(), dump.begin()));
}

// zq5826-flash --sim-dump on a disk that fills up (a file size limit stands in for it): the run
// reports the failed write, the earlier dump stays whole and no partial file is left.
TEST_F(HostRunsTest, SimDumpOnAFullDiskKeepsTheEarlierDump) {
  ASSERT_TRUE(WriteImage());
  PrivateFolder dumps;
  const std::string dump = dumps / "flash.bin";
  std::ofstream(dump) << "earlier dump";
  ChildProgram flash({ZQ_FLASH_PROGRAM, image_, "--sim", "--sim-dump", dump}, files_, "full", [] {
    signal(SIGXFSZ, SIG_IGN);
    const rlimit limit{0x10000, 0x10000};
    return setrlimit(RLIMIT_FSIZE, &limit) == 0;
  });
  EXPECT_EQ(flash.Wait(), 3) << flash.Out() << flash.Log();
  const std::string left = ReadText(dump);
  EXPECT_TRUE(left == "earlier dump") << "the earlier dump now holds " << left.size() << " bytes";
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(dumps.path())) {
    names.push_back(entry.path().filename().string());
  }
  EXPECT_EQ(names, std::vector<std::string>{"flash.bin"});
}

}  // namespace
