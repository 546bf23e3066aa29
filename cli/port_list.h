#pragma once
// --list-ports: the serial ports present, one line each.

#include <string>
#include <vector>

#include "link/port_list.h"

namespace zq::cli {

// One line per port: path, USB ids and serial number where known, description, by-id name.
std::string FormatPortList(const std::vector<link::PortInfo>& ports);

}  // namespace zq::cli
