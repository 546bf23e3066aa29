#pragma once
// The serial ports present on this system, with what the system knows of USB adapters: one listing
// serves the command line's --list-ports and the desktop program's port choice.

#include <string>
#include <vector>

namespace zq::link {

struct PortInfo {
  std::string path;         // /dev/ttyUSB0, or COM5 on Windows
  std::string by_id;        // /dev/serial/by-id/usb-..., or empty
  std::string vendor_id;    // USB idVendor "0403", or empty
  std::string product_id;   // USB idProduct "6001", or empty
  std::string serial;       // USB serial number, or empty
  std::string description;  // manufacturer and product (Windows: the friendly name), or empty
};

// Linux: the devices ttyS*, ttyUSB* and ttyACM* under `dev_root`, in natural order. A ttyS device
// that the system reports as having no UART behind it (type 0 in sysfs) is left out. The roots are
// parameters so that the tests can build a fake tree.
// Windows: the COM ports present (SetupAPI, then the serial device map), in natural order, with their
// friendly names and what the device instance id tells of USB adapters; the roots are not used.
std::vector<PortInfo> ListSerialPorts(const std::string& dev_root = "/dev", const std::string& sys_root = "/sys");

// The names a user would type as a port name: every port's path, then the stable by-id names.
std::vector<std::string> ListPortNames(const std::string& dev_root = "/dev", const std::string& sys_root = "/sys");

// Natural order of port names: ttyS2 before ttyS10, COM2 before COM10.
bool PortNameLess(const std::string& a, const std::string& b);

// Text that came from a device, with control bytes replaced by '?', fit for a terminal or a window.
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

}  // namespace zq::link
