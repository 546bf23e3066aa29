// A whole run through the native POSIX backend over a pseudo-terminal against the virtual board
// program: the flash memory it dumps equals the image.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "image/image_buffer.h"
#include "link/phases.h"
#include "link/tests/fake_line.h"
#include "tools/zq5826-sim/sim_child.h"

namespace zq::link {
namespace {

TEST(PtyRun, ProgramsAFullImageIntoTheVirtualBoard) {
  auto& image = image::ImageBuffer();
  std::uint32_t x = 0x12345678;
  for (auto& b : image) {  // xorshift: every value, no pattern the writer could get right by luck
    x ^= x << 13;
    x ^= x >> 17;
    x ^= x << 5;
    b = static_cast<std::uint8_t>(x);
  }
  sim::testing::SimChild sim(ZQ_SIM_PROGRAM, {"--fast"});
  const std::string path = sim.WaitForPort();
  ASSERT_FALSE(path.empty()) << sim.Log();

  testing::Trace trace;
  testing::RecordingUi ui(trace);
  PortHandle port = OpenPort(path);
  ASSERT_NE(port, kInvalidPort);
  SetupPort(port);
  ASSERT_EQ(BootHandshake(port, ui), 1) << ::testing::PrintToString(trace.Errors()) << sim.Log();
  ASSERT_EQ(SendLoader(port, ui), 1) << ::testing::PrintToString(trace.Errors()) << sim.Log();
  ASSERT_EQ(SendContents(port, static_cast<std::int32_t>(image.size()), ui), 1)
      << ::testing::PrintToString(trace.Errors()) << sim.Log();
  ClosePort(port);

  EXPECT_EQ(sim.Stop(), 0) << sim.Log();
  const std::vector<std::uint8_t> flash = sim.Dump();
  ASSERT_EQ(flash.size(), image.size()) << sim.Log();
  EXPECT_TRUE(std::equal(flash.begin(), flash.end(), image.begin()));
}

}  // namespace
}  // namespace zq::link
