#pragma once
// The names of the serial ports present on this system, as a user would type them as a port name.

#include <string>
#include <vector>

namespace zq::link {

// POSIX: the devices ttyS*, ttyUSB* and ttyACM* under `dev_root` (a ttyS device that sysfs under
// `sys_root` reports as having no UART is left out), in natural order ("ttyS2" before "ttyS10"),
// followed by the stable names under `dev_root`/serial/by-id. Windows: the COM ports that the
// system's serial port map lists, in natural order; the roots are not used there.
std::vector<std::string> ListPortNames(const std::string& dev_root = "/dev", const std::string& sys_root = "/sys");

// Natural order of two names: the trailing numbers compare as numbers.
bool PortNameLess(const std::string& a, const std::string& b);

}  // namespace zq::link
