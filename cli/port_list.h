#pragma once
// --list-ports: the serial devices present, with what the system knows of USB adapters, so that the
// right board can be picked when several are attached.

#include <string>
#include <vector>

namespace zq::cli {

struct PortInfo {
  std::string path;          // /dev/ttyUSB0, or COM5 on Windows
  std::string by_id;         // /dev/serial/by-id/usb-..., or empty
  std::string vendor_id;     // USB idVendor "0403", or empty
  std::string product_id;    // USB idProduct "6001", or empty
  std::string serial;        // USB serial number, or empty
  std::string description;   // manufacturer and product (Windows: the friendly name), or empty
};

// Linux: the devices ttyS*, ttyUSB* and ttyACM* under `dev_root`, sorted by name. A ttyS device
// that the system reports as having no UART behind it (type 0 in sysfs) is left out. The roots are
// parameters so that the tests can build a fake tree.
// Windows: the COM ports present (SetupAPI), sorted by name, with their friendly names and what the
// device instance id tells of USB adapters; the roots are not used.
std::vector<PortInfo> ListSerialPorts(const std::string& dev_root = "/dev", const std::string& sys_root = "/sys");

// Natural order of port names: ttyS2 before ttyS10, COM2 before COM10.
bool PortNameLess(const std::string& a, const std::string& b);

// Text that came from a device, with control bytes replaced by '?', fit for the terminal.
std::string PrintableText(std::string text);

// What a Windows device instance id tells of a USB adapter: "USB\VID_0403&PID_6001\A50285BI" gives
// 0403, 6001 and A50285BI; an instance part that Windows made up (it holds '&') is no serial number.
// FTDI's driver writes "FTDIBUS\VID_0403+PID_6001+A50285BIA\0000", the serial number followed by
// the channel letter. Fields that the id does not hold stay empty.
struct UsbIds {
  std::string vendor_id;
  std::string product_id;
  std::string serial;
};
UsbIds UsbIdsFromInstanceId(const std::string& instance_id);

// One line per port: path, USB ids and serial number where known, description, by-id name.
std::string FormatPortList(const std::vector<PortInfo>& ports);

}  // namespace zq::cli
