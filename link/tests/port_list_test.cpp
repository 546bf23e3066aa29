// The serial ports present, listed from a fake /dev and /sys tree.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "link/port_list.h"

namespace zq::link {
namespace {

namespace fs = std::filesystem;

TEST(PortListTest, SerialDevicesWithAUartInNaturalOrderThenStableNames) {
  const fs::path root = fs::temp_directory_path() / ("zq-ports-" + std::to_string(std::random_device()()));
  const fs::path dev = root / "dev";
  const fs::path sys = root / "sys";
  fs::create_directories(dev / "serial" / "by-id");
  for (const char* name : {"ttyS0", "ttyS1", "ttyS10", "ttyS2", "ttyUSB0", "ttyACM1", "tty0", "ttySX", "ttyUSB"}) {
    std::ofstream(dev / name).put('\0');
  }
  fs::create_symlink("../../ttyUSB0", dev / "serial" / "by-id" / "usb-FTDI_FT232R-if00-port0");
  // ttyS1 has no UART behind it; ttyS2 has one.
  for (const auto& [name, type] : {std::pair{"ttyS1", "0"}, std::pair{"ttyS2", "4"}}) {
    fs::create_directories(sys / "class" / "tty" / name);
    std::ofstream(sys / "class" / "tty" / name / "type") << type << "\n";
  }

  const std::string d = dev.string();
  EXPECT_EQ(ListPortNames(d, sys.string()),
            (std::vector<std::string>{d + "/ttyACM1", d + "/ttyS0", d + "/ttyS2", d + "/ttyS10", d + "/ttyUSB0",
                                      d + "/serial/by-id/usb-FTDI_FT232R-if00-port0"}));
  fs::remove_all(root);
  // A tree that does not exist lists nothing.
  EXPECT_TRUE(ListPortNames(d, sys.string()).empty());
}

TEST(PortListTest, NaturalOrderComparesTrailingNumbersAsNumbers) {
  EXPECT_TRUE(PortNameLess("COM2", "COM10"));
  EXPECT_FALSE(PortNameLess("COM10", "COM2"));
  EXPECT_TRUE(PortNameLess("COM1", "ttyS0"));
  EXPECT_FALSE(PortNameLess("COM3", "COM3"));
  // Digit runs too long for a number compare without throwing.
  EXPECT_TRUE(PortNameLess("x12345678901234567890", "y1"));
}

}  // namespace
}  // namespace zq::link
