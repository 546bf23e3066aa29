/*
 * Builds the list of port names from the directory tree, without opening a device. Entries of the
 * device directory are sorted, then filtered by name and, for ttyS, by the type in sysfs; the
 * by-id entries follow, sorted but unfiltered. A directory that cannot be opened adds no names.
 */
#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>
#include <system_error>
#include <vector>

#include "link/port_list.h"

namespace zq::link {
namespace fs = std::filesystem;
namespace {

bool IsSerialDeviceName(const std::string& name) {
  for (const std::string prefix : {"ttyS", "ttyUSB", "ttyACM"}) {
    // The strict size test refuses a bare "ttyS", which all_of would accept, as it holds for an
    // empty range.
    if (name.size() > prefix.size() && name.compare(0, prefix.size(), prefix) == 0 &&
        std::all_of(name.begin() + static_cast<std::ptrdiff_t>(prefix.size()), name.end(),
                    [](char c) { return c >= '0' && c <= '9'; })) {
      return true;
    }
  }
  return false;
}

// Platform serial ports exist as device nodes whether or not a UART answers; sysfs gives type 0 to
// those without one.
bool HasNoUart(const std::string& name, const std::string& sys_root) {
  if (name.rfind("ttyS", 0) != 0) return false;
  std::ifstream type(fs::path(sys_root) / "class" / "tty" / name / "type");
  std::string value;
  // A type file that is missing or unreadable keeps the port in the list.
  return type && std::getline(type, value) && value == "0";
}

std::vector<std::string> NamesIn(const fs::path& dir) {
  std::vector<std::string> names;
  std::error_code ec;
  // An error partway ends the loop without throwing and keeps the names gathered so far.
  for (fs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
    names.push_back(it->path().filename().string());
  }
  std::sort(names.begin(), names.end(), PortNameLess);
  return names;
}

}  // namespace

std::vector<std::string> ListPortNames(const std::string& dev_root, const std::string& sys_root) {
  std::vector<std::string> ports;
  for (const std::string& name : NamesIn(dev_root)) {
    if (IsSerialDeviceName(name) && !HasNoUart(name, sys_root)) ports.push_back((fs::path(dev_root) / name).string());
  }
  const fs::path by_id = fs::path(dev_root) / "serial" / "by-id";
  for (const std::string& name : NamesIn(by_id)) ports.push_back((by_id / name).string());
  return ports;
}

}  // namespace zq::link
