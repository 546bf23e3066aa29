// zq5826-sim --run: the board starts in user mode with a firmware image in flash, its serial
// channel 1 on the terminal, and the exit status says how the firmware's run ended.

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <fstream>
#include <iterator>
#include <map>
#include <optional>
#include <sstream>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include "tools/zq5826-sim/sim_child.h"

namespace {

using zq::sim::testing::ChildProgram;
using zq::sim::testing::PrivateFolder;
using zq::sim::testing::SimChild;

const std::string kExamples = ZQ_EXAMPLES_SOURCE;

// A host on the board's terminal. The terminal is already raw, 9600 bit/s, 8N1; this host keeps
// every byte from its open on (a port setup that discards waiting input could lose the first).
class Host {
 public:
  explicit Host(const std::string& path) : fd_(open(path.c_str(), O_RDWR | O_NOCTTY)) {}
  ~Host() {
    if (fd_ >= 0) close(fd_);
  }
  Host(const Host&) = delete;
  Host& operator=(const Host&) = delete;
  bool ok() const { return fd_ >= 0; }
  void Send(const std::string& text) {
    ASSERT_EQ(write(fd_, text.data(), text.size()), static_cast<ssize_t>(text.size()));
  }
  // Up to `count` bytes, each within 5 s of the one before.
  std::string Receive(std::size_t count) {
    std::string got;
    while (got.size() < count) {
      pollfd p{fd_, POLLIN, 0};
      if (poll(&p, 1, 5000) <= 0) break;
      char buffer[256];
      const ssize_t n = read(fd_, buffer, std::min(sizeof buffer, count - got.size()));
      if (n <= 0) break;
      got.append(buffer, static_cast<std::size_t>(n));
    }
    return got;
  }

 private:
  int fd_;
};

// The greeting example in each format the flasher reads: the board powers on once the host is
// there, the greeting arrives on the terminal, and the program ends with the firmware's halt.
class RunFormatTest : public ::testing::TestWithParam<const char*> {};

TEST_P(RunFormatTest, ShowsTheFirmwaresOutputOnTheTerminalAndEndsWhenItHalts) {
  SimChild sim(ZQ_SIM_PROGRAM, {"--run", kExamples + "/greeting/" + GetParam(), "--wait-for-host"});
  ASSERT_FALSE(sim.WaitForPort().empty()) << sim.Log();
  std::string got;
  {
    Host host(sim.link());
    ASSERT_TRUE(host.ok());
    got = host.Receive(20);
  }
  EXPECT_EQ(got, "Hello from ZQ5826!\r\n") << sim.Log();
  EXPECT_EQ(sim.Wait(), 0) << sim.Log();
  EXPECT_NE(sim.Log().find("the firmware halted"), std::string::npos) << sim.Log();
}

INSTANTIATE_TEST_SUITE_P(Formats, RunFormatTest, ::testing::Values("greeting.mot", "greeting.hex", "greeting.bin"),
                         [](const ::testing::TestParamInfo<const char*>& info) {
                           std::string name = info.param;
                           std::replace(name.begin(), name.end(), '.', '_');
                           return name;
                         });

// How the firmware's run ends, without a host: the status, what the log says (once), and the CPU's
// state.
struct EndCase {
  const char* name;
  std::vector<std::uint8_t> code;  // at 0x100 behind a reset vector to it; empty: `file` instead
  const char* file;                // below examples/; none with no code: an erased flash
  std::vector<std::string> extra;
  int status;
  const char* says;
  const char* pc = "PC ";  // how the state shows the PC
};

void PrintTo(const EndCase& c, std::ostream* os) { *os << c.name; }

class RunEndTest : public ::testing::TestWithParam<EndCase> {};

TEST_P(RunEndTest, EndsWithItsStatusAndTheCpuState) {
  const EndCase& c = GetParam();
  PrivateFolder folder;
  ASSERT_TRUE(folder.ok());
  std::string image = kExamples + "/" + (c.file != nullptr ? c.file : "");
  const bool erased = c.code.empty() && c.file == nullptr;
  if (!c.code.empty() || erased) {
    std::vector<std::uint8_t> bytes(0x100 + c.code.size(), 0xFF);
    if (!erased) bytes[0] = 0x00, bytes[1] = 0x00, bytes[2] = 0x01, bytes[3] = 0x00;
    std::copy(c.code.begin(), c.code.end(), bytes.begin() + 0x100);
    image = folder / "firmware.bin";
    std::ofstream(image, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  }
  SimChild sim(ZQ_SIM_PROGRAM, [&] {
    std::vector<std::string> args{"--run", image};
    args.insert(args.end(), c.extra.begin(), c.extra.end());
    return args;
  }());
  EXPECT_EQ(sim.Wait(), c.status) << sim.Log();
  const std::string log = sim.Log();
  const std::size_t says = log.find(c.says);
  EXPECT_NE(says, std::string::npos) << log;
  EXPECT_EQ(log.find(c.says, says + 1), std::string::npos) << "said twice: " << log;
  for (const char* part : {"ER0 ", "ER7 ", c.pc, "CCR ", " I=1 ", "states since reset, simulated time "}) {
    EXPECT_NE(log.find(part), std::string::npos) << part << " missing in: " << log;
  }
  // The flash dump holds the image: each one's reset vector points at 0x000100.
  const std::vector<std::uint8_t> dump = sim.Dump();
  ASSERT_EQ(dump.size(), 0x20000u);
  EXPECT_EQ(std::vector<std::uint8_t>(dump.begin(), dump.begin() + 4),
            erased ? std::vector<std::uint8_t>(4, 0xFF) : (std::vector<std::uint8_t>{0, 0, 1, 0}));
}

INSTANTIATE_TEST_SUITE_P(
    Ends, RunEndTest,
    ::testing::Values(
        EndCase{
            "Halted", {0x00, 0x00, 0x40, 0xFE}, nullptr, {}, 0, "the firmware halted (a branch to itself at 0x000102)"},
        EndCase{"AsleepForGood", {0x01, 0x80}, nullptr, {}, 5, "nothing to wake it"},
        EndCase{"UnknownInstruction",
                {0x7B, 0x00, 0x00, 0x00},
                nullptr,
                {},
                6,
                "the CPU stopped: undefined instruction at 0x000100",
                "PC 000100 (.word 0x7b00)"},
        // An erased reset vector sends the CPU to 0xFFFFFF, where there is no memory to fetch from.
        EndCase{"ErasedFlash",
                {},
                nullptr,
                {},
                6,
                "the CPU stopped: instruction fetch from unmapped address 0xFFFFFE",
                "PC FFFFFF (unmapped)"},
        EndCase{"StrictBus",
                {0x6A, 0x28, 0x00, 0xFF, 0xEF, 0x1F, 0x40, 0xFE},  // mov.b @0xffef1f:32,r0l; bra .
                nullptr,
                {"--strict-bus"},
                6,
                "the CPU stopped: strict bus: unmapped address 0xFFEF1F: byte read at pc 0x000100",
                "PC 000106 (bra 0x000106)"},
        // The sample counts on port 1 for ever.
        EndCase{
            "TimedOut", {}, "sample/sample.mot", {"--stop-after", "0.5", "--speed", "20"}, 4, "simulated time 0.500"}),
    [](const ::testing::TestParamInfo<EndCase>& info) { return std::string(info.param.name); });

// A --run file that cannot be loaded: the load's message, status 3, and no terminal made.
struct BadFileCase {
  const char* name;
  const char* file;
  std::optional<std::string> contents;  // none: the file does not exist
  const char* says;
};

void PrintTo(const BadFileCase& c, std::ostream* os) { *os << c.name; }

class RunBadFileTest : public ::testing::TestWithParam<BadFileCase> {};

TEST_P(RunBadFileTest, SaysWhyWithTheFileStatus) {
  const BadFileCase& c = GetParam();
  PrivateFolder folder;
  ASSERT_TRUE(folder.ok());
  const std::string path = folder / c.file;
  if (c.contents) std::ofstream(path, std::ios::binary) << *c.contents;
  ChildProgram sim({ZQ_SIM_PROGRAM, "--run", path}, folder, "sim");
  EXPECT_EQ(sim.Wait(), 3) << sim.Log();
  EXPECT_NE(sim.Log().find("zq5826-sim: Error reading " + path + ": " + c.says), std::string::npos) << sim.Log();
  EXPECT_EQ(sim.Out(), "") << "a terminal was made";
}

INSTANTIATE_TEST_SUITE_P(
    Files, RunBadFileTest,
    ::testing::Values(BadFileCase{"Missing", "firmware.mot", std::nullopt, "No such file."},
                      BadFileCase{"NotSRecords", "firmware.mot", "S107000000000100F7\nthe firmware\n",
                                  "Line 2 is not a valid S-record."},
                      BadFileCase{"IntelHexChecksum", "firmware.hex", ":0400000000000100FA\n:00000001FF\n",
                                  "Line 1: the checksum does not match the record."},
                      BadFileCase{"BinaryTooBig", "firmware.bin", std::string(0x20001, '\xFF'),
                                  "The file has 131073 bytes; at most 131072 bytes fit the flash memory."}),
    [](const ::testing::TestParamInfo<BadFileCase>& info) { return std::string(info.param.name); });

// The pins through the tool: a firmware makes P1.0 an output, drives it 1 then 0, waits for P4.2
// to go low (an open input reads high) and drives P1.0 1 again. The stimulus pulls P4.2 low at 2 ms; the waveform and
// the trace show every change of both pins, and a bad stimulus line is refused before the board runs.
std::string WritePinFirmware(const PrivateFolder& folder) {
  const std::vector<std::uint8_t> code = {
      0xF8, 0x01,                          // mov.b #1,r0l
      0x6A, 0xA8, 0x00, 0xFE, 0xE0, 0x00,  // mov.b r0l,@P1DDR (0xFEE000)
      0x38, 0xD0,                          // mov.b r0l,@P1DR:8
      0x18, 0x88,                          // sub.b r0l,r0l
      0x38, 0xD0,                          // mov.b r0l,@P1DR:8
      0x7E, 0xD3, 0x73, 0x20,              // wait: btst #2,@P4DR:8 (until low)
      0x46, 0xFA,                          // bne wait
      0xF8, 0x01,                          // mov.b #1,r0l
      0x38, 0xD0,                          // mov.b r0l,@P1DR:8
      0x40, 0xFE,                          // bra . (halt)
  };
  std::vector<std::uint8_t> bytes(0x100 + code.size(), 0xFF);
  bytes[0] = 0x00, bytes[1] = 0x00, bytes[2] = 0x01, bytes[3] = 0x00;
  std::copy(code.begin(), code.end(), bytes.begin() + 0x100);
  const std::string path = folder / "pins.bin";
  std::ofstream(path, std::ios::binary)
      .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  return path;
}

// The value changes of the wire named `name` in a Value Change Dump: (time in ns, value) in order.
std::vector<std::pair<long long, char>> WireChanges(const std::string& vcd, const std::string& name) {
  std::istringstream in(vcd);
  std::string line, id;
  long long now = 0;
  std::vector<std::pair<long long, char>> changes;
  while (std::getline(in, line)) {
    std::istringstream words(line);
    std::vector<std::string> w;
    for (std::string x; words >> x;) w.push_back(x);
    if (w.size() >= 6 && w[0] == "$var" && w[4] == name) id = w[3];
    if (!line.empty() && line[0] == '#') now = std::stoll(line.substr(1));
    if (!id.empty() && line.size() == id.size() + 1 && line.substr(1) == id) changes.emplace_back(now, line[0]);
  }
  return changes;
}

TEST(RunPins, TheWaveformAndTheTraceShowThePinsAndTheStimulusDrivesAnInput) {
  PrivateFolder folder;
  ASSERT_TRUE(folder.ok());
  const std::string firmware = WritePinFirmware(folder);
  const std::string stimulus = folder / "stimulus.txt";
  std::ofstream(stimulus) << "# P4.2 low after 2 ms\n2ms P4.2 0\n";
  const std::string vcd = folder / "pins.vcd";
  SimChild sim(ZQ_SIM_PROGRAM, {"--run", firmware, "--stimulus", stimulus, "--vcd", vcd, "--trace-ports"});
  ASSERT_EQ(sim.Wait(), 0) << sim.Log();
  std::ifstream in(vcd);
  const std::string dump((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  ASSERT_NE(dump.find("$enddefinitions"), std::string::npos) << dump;
  const auto p10 = WireChanges(dump, "P1.0");
  ASSERT_GE(p10.size(), 3u) << dump;
  // Its last three changes: 1 and 0 at start-up, 1 once P4.2 has gone low at 2 ms.
  const auto last = p10.end() - 3;
  EXPECT_EQ(last[0].second, '1');
  EXPECT_EQ(last[1].second, '0');
  EXPECT_LT(last[1].first, 2'000'000);
  EXPECT_EQ(last[2].second, '1');
  EXPECT_GE(last[2].first, 2'000'000);
  EXPECT_LT(last[2].first, 2'010'000) << "the firmware polls P4.2 every few hundred ns";
  const auto p42 = WireChanges(dump, "P4.2");
  ASSERT_FALSE(p42.empty()) << dump;
  // A stimulus takes effect at the first instruction boundary at or after its time.
  EXPECT_EQ(p42.back().second, '0');
  EXPECT_GE(p42.back().first, 2'000'000);
  EXPECT_LT(p42.back().first, 2'001'000);
  const std::string log = sim.Log();
  EXPECT_NE(log.find("P4.2 0"), std::string::npos) << log;
  EXPECT_NE(log.find("P1.0 0"), std::string::npos) << log;
}

TEST(RunPins, ABadStimulusLineIsNamedAndTheBoardDoesNotRun) {
  PrivateFolder folder;
  ASSERT_TRUE(folder.ok());
  const std::string firmware = WritePinFirmware(folder);
  const std::string stimulus = folder / "stimulus.txt";
  std::ofstream(stimulus) << "1ms P4.2 1\n2ms PZ.1 1\n";
  ChildProgram sim({ZQ_SIM_PROGRAM, "--run", firmware, "--stimulus", stimulus}, folder, "sim");
  EXPECT_EQ(sim.Wait(), 3) << sim.Log();
  EXPECT_NE(sim.Log().find("line 2: unknown pin \"PZ.1\""), std::string::npos) << sim.Log();
  EXPECT_EQ(sim.Out(), "") << "a terminal was made";
}

// --sci0: serial channel 0 on a second terminal. The firmware echoes through its RXI handler on
// channel 0; once it says it is ready, what the host writes to the second terminal comes back
// there, at 9600 bit/s paced.
TEST(RunSci0, TheSecondTerminalIsSerialChannel0) {
  PrivateFolder folder;
  const std::string sci0 = folder / "sci0";
  SimChild sim(ZQ_SIM_PROGRAM, {"--run", std::string(ZQ_SIM_TEST_PROGRAMS) + "/sci0_echo.bin", "--sci0", sci0});
  ASSERT_FALSE(sim.WaitForPort().empty()) << sim.Log();
  Host host(sci0);
  ASSERT_TRUE(host.ok()) << sim.Log();
  // What the firmware sent before the host opened the terminal waits there for it.
  ASSERT_EQ(host.Receive(1), ">") << sim.Log();
  std::string sent;
  for (int i = 0; i < 256; ++i) sent.push_back(static_cast<char>(i));
  host.Send(sent);
  EXPECT_EQ(host.Receive(sent.size()), sent) << sim.Log();
  EXPECT_EQ(sim.Stop(), 0) << sim.Log();
  struct stat st {};
  EXPECT_NE(lstat(sci0.c_str(), &st), 0) << "the link goes with the terminal";
}

#ifdef ZQ_C_ECHO
// The C echo: what the host writes reaches the firmware's receiver; SIGHUP starts the firmware
// again from its reset vector; SIGTERM ends the run cleanly, with the CPU's state and the dump.
TEST(RunEcho, HostBytesReachTheFirmwareAndSignalsResetAndEndIt) {
  SimChild sim(ZQ_SIM_PROGRAM, {"--run", ZQ_C_ECHO, "--wait-for-host", "--fast"});
  ASSERT_FALSE(sim.WaitForPort().empty()) << sim.Log();
  Host host(sim.link());
  ASSERT_TRUE(host.ok());
  ASSERT_EQ(host.Receive(12), "Echo ready\r\n") << sim.Log();
  const std::string sent = "every byte comes back\r\n";
  host.Send(sent);
  EXPECT_EQ(host.Receive(sent.size()), sent) << sim.Log();

  sim.Signal(SIGHUP);
  ASSERT_TRUE(sim.WaitForLog("reset in user mode", std::chrono::seconds(10))) << sim.Log();
  EXPECT_EQ(host.Receive(12), "Echo ready\r\n") << sim.Log();

  EXPECT_EQ(sim.Stop(), 0) << sim.Log();
  const std::string log = sim.Log();
  EXPECT_NE(log.find("ended by a signal"), std::string::npos) << log;
  EXPECT_NE(log.find("PC "), std::string::npos) << log;
  EXPECT_EQ(sim.Dump().size(), 0x20000u);
}
#endif

}  // namespace
