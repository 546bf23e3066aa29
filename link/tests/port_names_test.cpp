// How stored port names become device paths on each platform.
#include "link/port_names.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace zq::link {
namespace {

struct NameCase {
  std::string name;
  std::string posix;
  std::string win32;
};

TEST(PortNames, ComNamesMapAndEverythingElseIsVerbatim) {
  const std::vector<NameCase> cases{
      {"COM1", "/dev/ttyS0", "COM1"},
      {"COM4", "/dev/ttyS3", "COM4"},
      {"com2", "/dev/ttyS1", "com2"},
      {"COM9", "/dev/ttyS8", "COM9"},
      {"COM10", "/dev/ttyS9", "\\\\.\\COM10"},
      {"COM255", "/dev/ttyS254", "\\\\.\\COM255"},
      // Not a COM port number: used as it stands (and fails to open if nothing is there).
      {"COM256", "COM256", "COM256"},
      {"COM0", "COM0", "COM0"},
      {"COM01", "COM01", "COM01"},
      {"COM", "COM", "COM"},
      {"COM1x", "COM1x", "COM1x"},
      {"", "", ""},
      {"/dev/ttyUSB0", "/dev/ttyUSB0", "/dev/ttyUSB0"},
      {"\\\\.\\COM3", "\\\\.\\COM3", "\\\\.\\COM3"},
  };
  for (const NameCase& c : cases) {
    EXPECT_EQ(PosixDevicePath(c.name), c.posix) << c.name;
    EXPECT_EQ(Win32DevicePath(c.name), c.win32) << c.name;
  }
}

}  // namespace
}  // namespace zq::link
