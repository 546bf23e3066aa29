// --list-ports: one line per serial port present, with what the system knows of USB adapters, so
// that the right board can be picked when several are attached.
#include "cli/port_list.h"

namespace zq::cli {

std::string FormatPortList(const std::vector<link::PortInfo>& ports) {
  std::string out;
  for (const link::PortInfo& p : ports) {
    std::string line = p.path;
    if (!p.vendor_id.empty()) line += "  USB " + p.vendor_id + ":" + p.product_id;
    if (!p.serial.empty()) line += "  serial " + p.serial;
    if (!p.description.empty()) line += "  " + p.description;
    if (!p.by_id.empty()) line += "  " + p.by_id;
    out += line + "\n";
  }
  return out;
}

}  // namespace zq::cli
