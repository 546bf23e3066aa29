#pragma once
// --list-ports: the serial devices present, with what the system knows of USB adapters, so that the
// right board can be picked when several are attached.

#include <string>
#include <vector>

namespace zq::cli {

struct PortInfo {
  std::string path;          // /dev/ttyUSB0
  std::string by_id;         // /dev/serial/by-id/usb-..., or empty
  std::string vendor_id;     // USB idVendor "0403", or empty
  std::string product_id;    // USB idProduct "6001", or empty
  std::string serial;        // USB serial number, or empty
  std::string description;   // manufacturer and product, or empty
};

// The devices ttyS*, ttyUSB* and ttyACM* under `dev_root`, sorted by name. A ttyS device that the
// system reports as having no UART behind it (type 0 in sysfs) is left out. The roots are
// parameters so that the tests can build a fake tree.
std::vector<PortInfo> ListSerialPorts(const std::string& dev_root = "/dev", const std::string& sys_root = "/sys");

// One line per port: path, USB ids and serial number where known, description, by-id name.
std::string FormatPortList(const std::vector<PortInfo>& ports);

}  // namespace zq::cli
