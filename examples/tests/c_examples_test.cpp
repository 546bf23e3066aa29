// The C examples as a board owner uses them, each as gcc-h8300-hms builds it (S-records) and as
// h8300-elf GCC 12 builds it (the ELF file itself), and the C++ example: zq5826-flash programs the
// image into the virtual board (zq5826-sim), which then resets in user mode and runs it, or
// zq5826-sim --run starts it from flash. What the program sends on serial channel 1 is checked, for
// the echoes what they answer to bytes sent to them, and for the blink its pin in the waveform file.
#include <fcntl.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <map>
#include <optional>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "link/port.h"
#include "tools/zq5826-sim/sim_child.h"

namespace {

using zq::sim::testing::PrivateFolder;
using zq::sim::testing::ReadText;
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

// One example as one toolchain built it.
struct Build {
  const char* name;
  const char* image;
};

std::string BuildName(const ::testing::TestParamInfo<Build>& info) { return info.param.name; }
void PrintTo(const Build& build, std::ostream* os) { *os << build.image; }

// The builds of an example: gcc-h8300-hms's and h8300-elf GCC 12's, where the build has them.
#define ZQ_BUILDS_OF(hms, elf) ::testing::ValuesIn(std::vector<Build>{ZQ_HMS_BUILD(hms) ZQ_ELF_BUILD(elf)})
#ifdef ZQ_C_GREETING
#define ZQ_HMS_BUILD(image) Build{"GccH8300Hms", image},
#else
#define ZQ_HMS_BUILD(image)
#endif
#ifdef ZQ_C_GREETING_ELF
#define ZQ_ELF_BUILD(image) Build{"Gcc12Elf", image},
#else
#define ZQ_ELF_BUILD(image)
#endif

// The output a program sends after programming.
struct Sends {
  const char* name;
  const char* image;
  const char* text;
};

void PrintTo(const Sends& sends, std::ostream* os) { *os << sends.image; }

class ExampleSends : public ::testing::TestWithParam<Sends> {};

TEST_P(ExampleSends, ItsLinesAfterProgramming) {
  ProgrammedBoard board(GetParam().image);
  ASSERT_TRUE(board.programmed());
  EXPECT_TRUE(WaitForOutput(board.sim(), GetParam().text)) << board.sim().Out() << board.sim().Log();
  EXPECT_EQ(board.sim().Stop(), 0);
}

constexpr char kGreeting[] = "Hello in C from ZQ5826!\r\nRAM set up\r\n";
const std::vector<Sends> kSends = {
#ifdef ZQ_C_GREETING
    {"GreetingGccH8300Hms", ZQ_C_GREETING, kGreeting},
#endif
#ifdef ZQ_C_GREETING_ELF
    {"GreetingGcc12Elf", ZQ_C_GREETING_ELF, kGreeting},
#endif
#ifdef ZQ_CPP_TICKS_ELF
    // Its static object's constructor ran before main, the interrupt handler counted the ticks,
    // the template kept the squares of 1 to 8.
    {"CppTicksGcc12Elf", ZQ_CPP_TICKS_ELF, "constructed\r\nsum 204\r\ndone\r\n"},
#endif
};
INSTANTIATE_TEST_SUITE_P(Examples, ExampleSends, ::testing::ValuesIn(kSends),
                         [](const ::testing::TestParamInfo<Sends>& info) { return std::string(info.param.name); });

// The polled echo and the one whose receiver works by interrupt answer alike, from either compiler.
class EchoExample : public ::testing::TestWithParam<Build> {};

TEST_P(EchoExample, AnswersEveryByteItReceives) {
  ProgrammedBoard board(GetParam().image);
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

INSTANTIATE_TEST_SUITE_P(Polled, EchoExample, ZQ_BUILDS_OF(ZQ_C_ECHO, ZQ_C_ECHO_ELF), BuildName);
INSTANTIATE_TEST_SUITE_P(ByInterrupt, EchoExample, ZQ_BUILDS_OF(ZQ_C_IRQ_ECHO, ZQ_C_IRQ_ECHO_ELF), BuildName);

// The times (ns) and levels of the changes of the wire `name` of a Value Change Dump, its value at
// time 0 first, or none when the file declares no such wire.
std::optional<std::vector<std::pair<std::uint64_t, char>>> WireLevels(const std::string& vcd, const std::string& name) {
  std::istringstream in(vcd);
  std::string token;
  std::string id;
  std::uint64_t now = 0;
  std::vector<std::pair<std::uint64_t, char>> levels;
  while (in >> token) {
    if (token == "$var") {
      std::string type, width, var_id, var_name;
      in >> type >> width >> var_id >> var_name;
      if (var_name == name) id = var_id;
    } else if (token.size() > 1 && token[0] == '#' && token.find_first_not_of("0123456789", 1) == std::string::npos) {
      now = std::stoull(token.substr(1));
    } else if (!id.empty() && token.size() > 1 && token.substr(1) == id) {
      levels.emplace_back(now, token[0]);
    }
  }
  if (id.empty()) return std::nullopt;
  return levels;
}

// The times in nanoseconds at which the wire `name` changed after `after_ns`, or none when the file
// declares no such wire.
std::optional<std::vector<std::uint64_t>> WireChanges(const std::string& vcd, const std::string& name,
                                                      std::uint64_t after_ns) {
  const auto levels = WireLevels(vcd, name);
  if (!levels) return std::nullopt;
  std::vector<std::uint64_t> changes;
  for (const auto& [ns, level] : *levels) {
    if (ns > after_ns) changes.push_back(ns);
  }
  return changes;
}

class BlinkExample : public ::testing::TestWithParam<Build> {};

TEST_P(BlinkExample, ChangesItsPinTenTimesASecond) {
  PrivateFolder folder;
  ASSERT_TRUE(folder.ok());
  const std::string vcd = folder / "blink.vcd";
  SimChild sim(ZQ_SIM_PROGRAM, {"--fast", "--run", GetParam().image, "--stop-after", "1.05", "--vcd", vcd});
  EXPECT_EQ(sim.Wait(), 4) << sim.Log();  // ended by --stop-after

  // The pin changes every 10th tick of 10 ms. Edges after the start-up (where the pin becomes an
  // output) count; each comes in the tick after its 100 ms, and the timer keeps exact time.
  constexpr std::uint64_t kMs = 1000000;
  constexpr std::uint64_t kTick = 10 * kMs;
  const std::optional<std::vector<std::uint64_t>> edges = WireChanges(ReadText(vcd), "P4.0", 50 * kMs);
  ASSERT_TRUE(edges.has_value()) << ReadText(vcd).substr(0, 2000);
  ASSERT_EQ(edges->size(), 10u) << sim.Log();
  for (std::size_t k = 0; k < edges->size(); ++k) {
    SCOPED_TRACE(k);
    const std::uint64_t due = (k + 1) * 100 * kMs;
    EXPECT_GE((*edges)[k], due);
    EXPECT_LT((*edges)[k], due + kTick);
  }
  // 90 ticks of 160000 states from the first edge to the last; the interrupt's response varies by
  // a few states, a period one count off would be 45 microseconds off.
  const std::int64_t span = static_cast<std::int64_t>(edges->back() - edges->front());
  EXPECT_NEAR(static_cast<double>(span), 900.0 * kMs, 20000.0);
}

INSTANTIATE_TEST_SUITE_P(CExamples, BlinkExample, ZQ_BUILDS_OF(ZQ_C_BLINK, ZQ_C_BLINK_ELF), BuildName);

// The dimmer's knob (AN0) at a quarter, then three quarters of the 3.3 V reference; the button on
// IRQ0 pressed at 60 ms. Its PWM output's high time follows the knob, the button switches it off,
// and the square wave on TIOCA0 runs throughout.
class DimmerExample : public ::testing::TestWithParam<Build> {};

TEST_P(DimmerExample, FollowsTheKnobAndTheButton) {
  PrivateFolder folder;
  ASSERT_TRUE(folder.ok());
  const std::string vcd = folder / "dimmer.vcd";
  const std::string stimulus = folder / "dimmer.txt";
  std::ofstream(stimulus) << "0ms AN0 0.825V\n30ms AN0 2.475V\n60ms IRQ0 0\n60.1ms IRQ0 1\n";
  SimChild sim(ZQ_SIM_PROGRAM,
               {"--fast", "--run", GetParam().image, "--stop-after", "0.09", "--stimulus", stimulus, "--vcd", vcd});
  EXPECT_EQ(sim.Wait(), 4) << sim.Log();
  EXPECT_EQ(sim.Out().substr(sim.Out().find('\n') + 1), "duty 256/1023\r\nduty 768/1023\r\noff\r\n") << sim.Log();
  EXPECT_EQ(sim.Log().find("not modelled"), std::string::npos) << sim.Log();

  constexpr std::uint64_t kMs = 1000000;
  const std::string text = ReadText(vcd);
  // The high times of TIOCA1 (PA.4) in two windows: (15999 - GRA1) states of 62.5 ns, where the
  // dimmer sets GRA1 = 15999 - 15999 * code / 1023 (4003 states for 256, 12010 for 768).
  const auto pwm = WireLevels(text, "PA.4").value_or(std::vector<std::pair<std::uint64_t, char>>{});
  auto high_times = [&](std::uint64_t from, std::uint64_t to) {
    std::vector<std::uint64_t> highs;
    for (std::size_t i = 0; i + 1 < pwm.size(); ++i) {
      if (pwm[i].first >= from && pwm[i + 1].first < to && pwm[i].second == '1') {
        highs.push_back(pwm[i + 1].first - pwm[i].first);
      }
    }
    return highs;
  };
  for (const auto& [from, ns] : {std::pair<std::uint64_t, std::uint64_t>{10 * kMs, 4003 * 625 / 10},
                                 std::pair<std::uint64_t, std::uint64_t>{45 * kMs, 12010 * 625 / 10}}) {
    const std::vector<std::uint64_t> highs = high_times(from, from + 10 * kMs);
    ASSERT_GE(highs.size(), 9u) << from;
    for (std::uint64_t h : highs) EXPECT_NEAR(static_cast<double>(h), static_cast<double>(ns), 63.0) << from;
  }
  ASSERT_FALSE(pwm.empty());
  EXPECT_LT(pwm.back().first, 72 * kMs) << "switched off within a reading's 10 ms of the press";
  EXPECT_EQ(pwm.back().second, '0');
  // TIOCA0 (PA.2): toggled every 500 us to the end.
  const auto square = WireLevels(text, "PA.2").value_or(std::vector<std::pair<std::uint64_t, char>>{});
  ASSERT_GE(square.size(), 170u);
  for (std::size_t i = square.size() - 100; i < square.size(); ++i) {
    EXPECT_EQ(square[i].first - square[i - 1].first, kMs / 2) << i;
  }
}

INSTANTIATE_TEST_SUITE_P(CExamples, DimmerExample, ZQ_BUILDS_OF(ZQ_C_DIMMER, ZQ_C_DIMMER_ELF), BuildName);

#ifdef ZQ_SYMBOLS_PROBE_ELF
// zq5826-sim --run of an ELF file names the function and offset beside the addresses of its logs:
// the --trace lines, the bus log, the end and the unhandled vector's report.
TEST(SimulatorSymbols, NameTheFunctionBesideEachAddress) {
  SimChild sim(ZQ_SIM_PROGRAM, {"--fast", "--run", ZQ_SYMBOLS_PROBE_ELF, "--trace", "--stop-after", "1"});
  EXPECT_EQ(sim.Wait(), 0) << sim.Log();
  const std::string log = sim.Log();
  const std::vector<std::string> expected = {
      R"(host receives 0x70, pc 0x[0-9A-F]{6} <sci1_[a-z]+(\+0x[0-9a-f]+)?>)",
      R"(unmapped address 0x400000: byte write at pc 0x[0-9A-F]{6} <main\+0x[0-9a-f]+>)",
      R"(the firmware halted \(a branch to itself at 0x[0-9A-F]{6} <zq_unhandled_vector\+0x[0-9a-f]+>\))",
      R"(\n  PC [0-9A-F]{6} <zq_unhandled_vector\+0x[0-9a-f]+> \(bra )",
      R"(\n  unhandled vector 10, taken at PC [0-9A-F]{6} <main\+0x[0-9a-f]+>\n)",
  };
  for (const std::string& pattern : expected)
    EXPECT_TRUE(std::regex_search(log, std::regex(pattern))) << pattern << "\n" << log;
  EXPECT_NE(sim.Out().find("probe\r\nunhandled vector 10\r\n"), std::string::npos) << sim.Out();
}
#endif

}  // namespace
