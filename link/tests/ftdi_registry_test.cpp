// The latency timer of FTDI adapters as Windows keeps it, read from the registry of a Wine prefix in
// which wine_ftdi_registry.sh has planted the adapters (see there for the list).
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "link/adapter_hint.h"

namespace zq::link {
namespace {

struct TimerCase {
  std::string port;
  std::optional<int> ms;
};

TEST(FtdiLatencyTimer, FoundByPortNameOnlyForFtdiAdaptersWithAFourByteDword) {
  const std::vector<TimerCase> cases{
      {"COM5", 16},
      {"com5", 16},
      {"\\\\.\\COM5", 16},
      {"COM10", 1},
      // An adapter plugged in before under the same name, without a timer, is passed over.
      {"COM13", 4},
      {"COM6", std::nullopt},   // no adapter has that port
      {"COM8", std::nullopt},   // LatencyTimer is REG_SZ
      {"COM11", std::nullopt},  // LatencyTimer is two bytes of REG_BINARY
      {"COM12", std::nullopt},  // not an FTDI adapter
      {"COM55", std::nullopt},
      {"", std::nullopt},
  };
  for (const TimerCase& c : cases) EXPECT_EQ(FtdiLatencyTimerMs(c.port), c.ms) << c.port;
}

TEST(FtdiLatencyTimer, TheHintIsGivenAboveTwoMsOnly) {
  EXPECT_EQ(AdapterHint("COM5"), LatencyTimerHint(16));
  EXPECT_EQ(AdapterHint("COM13"), LatencyTimerHint(4));
  EXPECT_EQ(AdapterHint("COM10"), std::nullopt);
  EXPECT_EQ(AdapterHint("COM6"), std::nullopt);
}

}  // namespace
}  // namespace zq::link
