// The hint about a USB adapter's latency timer: which values give it and what it says, and which
// registry port names count as the port in use.
#include "link/adapter_hint.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace zq::link {
namespace {

TEST(LatencyTimerHint, NoHintUpToTwoMsAndAboveThatOneLineNamingTheValueAndTheSetting) {
  for (const int ms : {0, 1, 2}) EXPECT_EQ(LatencyTimerHint(ms), std::nullopt) << ms;
  for (const int ms : {3, 16, 255}) {
    const std::optional<std::string> hint = LatencyTimerHint(ms);
    ASSERT_TRUE(hint) << ms;
    EXPECT_NE(hint->find("latency timer is " + std::to_string(ms) + " ms"), std::string::npos) << *hint;
    EXPECT_NE(hint->find("to 1 ms in Device Manager > the port > Port Settings > Advanced > Latency Timer"),
              std::string::npos)
        << *hint;
    EXPECT_EQ(hint->find_first_of("\r\n"), std::string::npos) << *hint;
  }
}

struct SamePortCase {
  std::string port_name;  // the PortName value in the registry
  std::string port;       // the port a run uses
  bool same;
};

TEST(SameComPort, TheRegistrysNameMatchesTheNumberInAnyCaseWithOrWithoutTheDevicePrefix) {
  const std::vector<SamePortCase> cases{
      {"COM5", "COM5", true},
      {"COM5", "com5", true},
      {"com5", "COM5", true},
      {"COM5", "\\\\.\\COM5", true},
      {"COM15", "\\\\.\\com15", true},
      {"COM5", "COM6", false},
      {"COM5", "COM55", false},
      {"COM1", "COM10", false},
      // Names that are no COM port never match, not even themselves.
      {"COM05", "COM5", false},
      {"COM5 ", "COM5", false},
      {"\\\\.\\COM5", "COM5", false},
      {"/dev/ttyUSB0", "/dev/ttyUSB0", false},
      {"", "", false},
      {"COM5", "\\\\.\\", false},
  };
  for (const SamePortCase& c : cases)
    EXPECT_EQ(SameComPort(c.port_name, c.port), c.same) << c.port_name << " " << c.port;
}

}  // namespace
}  // namespace zq::link
