// The serial port listing against a fake /dev and /sys tree: which devices are listed, in which order,
// and what is known of USB adapters; the names offered to a user; and the USB ids that a Windows
// device instance id gives.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>

#include "link/port_list.h"

namespace zq::link {
namespace {
namespace fs = std::filesystem;

class PortListTest : public ::testing::Test {
 protected:
  void SetUp() override {
#ifdef _WIN32
    GTEST_SKIP() << "the /dev and /sys tree is Linux's; Windows lists ports through SetupAPI";
#endif
    root_ = fs::temp_directory_path() /
            ("zq-link-ports-" + std::to_string(std::chrono::steady_clock::now().time_since_epoch().count()));
    fs::remove_all(root_);
    fs::create_directories(dev() / "serial" / "by-id");
    fs::create_directories(sys() / "class" / "tty");
  }
  void TearDown() override {
    if (!root_.empty()) fs::remove_all(root_);
  }

  fs::path dev() const { return root_ / "dev"; }
  fs::path sys() const { return root_ / "sys"; }
  void Write(const fs::path& file, const std::string& text) {
    fs::create_directories(file.parent_path());
    std::ofstream(file) << text << '\n';
  }
  void Node(const std::string& name) { Write(dev() / name, ""); }
  // A USB adapter: its tty's device is an interface below the USB device that carries the ids.
  void Usb(const std::string& tty, const std::string& usb, const std::string& vid, const std::string& pid,
           const std::string& serial, const std::string& manufacturer, const std::string& product) {
    const fs::path device = sys() / "devices" / "usb1" / usb;
    Write(device / "idVendor", vid);
    Write(device / "idProduct", pid);
    Write(device / "serial", serial);
    Write(device / "manufacturer", manufacturer);
    Write(device / "product", product);
    fs::create_directories(device / (usb + ":1.0") / tty);
    fs::create_directories(sys() / "class" / "tty" / tty);
    fs::create_directory_symlink(device / (usb + ":1.0") / tty, sys() / "class" / "tty" / tty / "device");
  }

  fs::path root_;
};

TEST_F(PortListTest, ListsSerialDevicesWithUsbIdsAndByIdNamesLeavingOutPortsWithoutAUart) {
  for (const char* name : {"ttyS0", "ttyS1", "ttyS2", "ttyS10", "ttyUSB0", "ttyACM0", "tty", "tty1", "ttyUSBx"}) {
    Node(name);
  }
  Write(sys() / "class" / "tty" / "ttyS0" / "type", "4");
  Write(sys() / "class" / "tty" / "ttyS1" / "type", "0");  // no UART behind it
  Write(sys() / "class" / "tty" / "ttyS2" / "type", "4");
  Usb("ttyUSB0", "1-1", "0403", "6001", "A1B2C3", "FTDI", "FT232R USB UART");
  Usb("ttyACM0", "1-2", "2e8a", "000a", "E66\x1b[31m", "", "Pico");
  fs::create_symlink("../../ttyUSB0", dev() / "serial" / "by-id" / "usb-FTDI_FT232R_A1B2C3-if00-port0");

  const std::vector<PortInfo> ports = ListSerialPorts(dev().string(), sys().string());

  std::vector<std::string> paths;
  for (const PortInfo& p : ports) paths.push_back(fs::path(p.path).filename().string());
  EXPECT_EQ(paths, (std::vector<std::string>{"ttyACM0", "ttyS0", "ttyS2", "ttyS10", "ttyUSB0"}));

  const PortInfo& ftdi = ports.back();
  EXPECT_EQ(ftdi.vendor_id, "0403");
  EXPECT_EQ(ftdi.product_id, "6001");
  EXPECT_EQ(ftdi.serial, "A1B2C3");
  EXPECT_EQ(ftdi.description, "FTDI FT232R USB UART");
  EXPECT_EQ(ftdi.by_id, (dev() / "serial" / "by-id" / "usb-FTDI_FT232R_A1B2C3-if00-port0").string());
  // A device's own strings never carry control bytes to the terminal.
  EXPECT_EQ(ports.front().serial, "E66?[31m");
  EXPECT_EQ(ports.front().description, "Pico");
  EXPECT_TRUE(ports[1].vendor_id.empty());

  // The names a user may pick: every path, then the stable name of each port that has one.
  const std::string d = dev().string();
  EXPECT_EQ(ListPortNames(d, sys().string()), (std::vector<std::string>{d + "/ttyACM0", d + "/ttyS0", d + "/ttyS2",
                                                                        d + "/ttyS10", d + "/ttyUSB0", ftdi.by_id}));
}

TEST_F(PortListTest, AMissingTreeGivesAnEmptyList) {
  EXPECT_TRUE(ListSerialPorts((root_ / "nothing").string(), (root_ / "nothing").string()).empty());
  EXPECT_TRUE(ListPortNames((root_ / "nothing").string(), (root_ / "nothing").string()).empty());
}

TEST(UsbIdsFromInstanceId, ReadsIdsAndSerialNumbersOfUsbAdapters) {
  struct Case {
    const char* id;
    UsbIds expected;
  };
  const Case cases[] = {
      {"USB\\VID_0403&PID_6001\\A50285BI", {"0403", "6001", "A50285BI"}},
      {"USB\\VID_2e8a&PID_000a&MI_00\\6&1B2C3D4&0&0000", {"2E8A", "000A", ""}},  // made up by Windows
      {"FTDIBUS\\VID_0403+PID_6015+DK0AB1CDA\\0000", {"0403", "6015", "DK0AB1CD"}},
      {"USB\\VID_067B&PID_2303\\E\x1b[31m", {"067B", "2303", "E?[31m"}},
      {"ACPI\\PNP0501\\1", {"", "", ""}},
      {"USB\\VID_04&PID_6001\\X", {"", "", ""}},
      {"", {"", "", ""}},
  };
  for (const Case& c : cases) {
    const UsbIds ids = UsbIdsFromInstanceId(c.id);
    EXPECT_EQ(ids.vendor_id, c.expected.vendor_id) << c.id;
    EXPECT_EQ(ids.product_id, c.expected.product_id) << c.id;
    EXPECT_EQ(ids.serial, c.expected.serial) << c.id;
  }
}

TEST(PortNameLess, NumbersCountAsNumbers) {
  std::vector<std::string> names{"COM10", "COM2", "ttyS10", "COM1", "ttyS2", "COM99999999999999999999"};
  std::sort(names.begin(), names.end(), PortNameLess);
  EXPECT_EQ(names, (std::vector<std::string>{"COM1", "COM2", "COM10", "COM99999999999999999999", "ttyS2", "ttyS10"}));
}

}  // namespace
}  // namespace zq::link
