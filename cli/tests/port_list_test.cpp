// --list-ports against a fake /dev and /sys tree: which devices are listed, in which order, and what
// is known of USB adapters.
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "cli/port_list.h"

namespace zq::cli {
namespace {
namespace fs = std::filesystem;

// Each test gets its own throwaway dev and sys tree, whose two roots are handed to
// ListSerialPorts, so the expected lists don't depend on the machine's real ports. The process id
// in the root's name keeps test processes running at the same time apart.
class PortListTest : public ::testing::Test {
 protected:
  void SetUp() override {
    root_ = fs::temp_directory_path() / ("zq-cli-ports-" + std::to_string(getpid()));
    // Clears what an earlier run with the same process id may have left; a leftover symlink would
    // make creating it again fail.
    fs::remove_all(root_);
    fs::create_directories(dev() / "serial" / "by-id");
    fs::create_directories(sys() / "class" / "tty");
  }
  void TearDown() override { fs::remove_all(root_); }

  fs::path dev() const { return root_ / "dev"; }
  fs::path sys() const { return root_ / "sys"; }
  // The added newline mimics sysfs attributes, so expecting "0403" later also checks that line
  // ends are stripped.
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
    // For ttyUSB0 this is 1-1/1-1:1.0/ttyUSB0, so the id files lie two levels above the directory
    // that the "device" link reaches.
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
  // ttyS10 gets no type file yet is expected in the list: only a type of 0 rules a port out, not a
  // missing one.
  Write(sys() / "class" / "tty" / "ttyS0" / "type", "4");
  Write(sys() / "class" / "tty" / "ttyS1" / "type", "0");  // no UART behind it
  Write(sys() / "class" / "tty" / "ttyS2" / "type", "4");
  Usb("ttyUSB0", "1-1", "0403", "6001", "A1B2C3", "FTDI", "FT232R USB UART");
  Usb("ttyACM0", "1-2", "2e8a", "000a", "E66\x1b[31m", "", "Pico");
  // The target is resolved from the link's own directory, so ../../ttyUSB0 leads from serial/by-id
  // back to the node in dev.
  fs::create_symlink("../../ttyUSB0", dev() / "serial" / "by-id" / "usb-FTDI_FT232R_A1B2C3-if00-port0");

  const std::vector<PortInfo> ports = ListSerialPorts(dev().string(), sys().string());

  std::vector<std::string> paths;
  for (const PortInfo& p : ports) paths.push_back(fs::path(p.path).filename().string());
  // Numbers sort by value: plain text order would put ttyS10 before ttyS2. The front, back and [1]
  // lookups below rely on this order.
  EXPECT_EQ(paths, (std::vector<std::string>{"ttyACM0", "ttyS0", "ttyS2", "ttyS10", "ttyUSB0"}));

  const PortInfo& ftdi = ports.back();
  EXPECT_EQ(ftdi.vendor_id, "0403");
  EXPECT_EQ(ftdi.product_id, "6001");
  EXPECT_EQ(ftdi.serial, "A1B2C3");
  EXPECT_EQ(ftdi.description, "FTDI FT232R USB UART");
  EXPECT_EQ(ftdi.by_id, (dev() / "serial" / "by-id" / "usb-FTDI_FT232R_A1B2C3-if00-port0").string());
  // A device's own strings never carry control bytes to the terminal.
  EXPECT_EQ(ports.front().serial, "E66?[31m");
  // The manufacturer is blank, so the product stands alone without a leading space.
  EXPECT_EQ(ports.front().description, "Pico");
  EXPECT_TRUE(ports[1].vendor_id.empty());

  const std::string text = FormatPortList(ports);
  EXPECT_NE(text.find(ftdi.path + "  USB 0403:6001  serial A1B2C3  FTDI FT232R USB UART  " + ftdi.by_id + "\n"),
            std::string::npos)
      << text;
}

TEST_F(PortListTest, AMissingTreeGivesAnEmptyList) {
  EXPECT_TRUE(ListSerialPorts((root_ / "nothing").string(), (root_ / "nothing").string()).empty());
}

}  // namespace
}  // namespace zq::cli
