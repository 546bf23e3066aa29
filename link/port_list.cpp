// The serial port listing, the parts that every platform shares: order, printable text, USB ids from
// a Windows instance id, and the names a user would type.
#include "link/port_list.h"

#include <algorithm>
#include <cctype>
#include <utility>

namespace zq::link {
namespace {

// The four hexadecimal digits after `key` ("VID_"), upper case, or empty.
std::string HexAfter(const std::string& id, const std::string& key) {
  std::string upper = id;
  for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  const std::size_t at = upper.find(key);
  if (at == std::string::npos || at + key.size() + 4 > upper.size()) return "";
  const std::string digits = upper.substr(at + key.size(), 4);
  if (!std::all_of(digits.begin(), digits.end(), [](char c) { return std::isxdigit(static_cast<unsigned char>(c)); })) {
    return "";
  }
  return digits;
}

}  // namespace

bool PortNameLess(const std::string& a, const std::string& b) {
  const auto split = [](const std::string& s) {
    std::size_t i = s.size();
    while (i > 0 && s[i - 1] >= '0' && s[i - 1] <= '9') --i;
    // At most nine digits count as a number, so that no name overflows the conversion.
    const std::string digits = s.substr(i, 9);
    return std::pair{s.substr(0, i), digits.empty() ? 0UL : std::stoul(digits)};
  };
  return split(a) < split(b);
}

std::string PrintableText(std::string text) {
  for (char& c : text) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte < 0x20 || byte == 0x7F) c = '?';
  }
  return text;
}

UsbIds UsbIdsFromInstanceId(const std::string& instance_id) {
  UsbIds ids;
  ids.vendor_id = HexAfter(instance_id, "VID_");
  ids.product_id = HexAfter(instance_id, "PID_");
  if (ids.vendor_id.empty() || ids.product_id.empty()) return {};
  const std::size_t first = instance_id.find('\\');
  const std::size_t second = first == std::string::npos ? first : instance_id.find('\\', first + 1);
  if (instance_id.compare(0, 8, "FTDIBUS\\") == 0) {
    // FTDIBUS\VID_0403+PID_6001+<serial><channel>\0000
    const std::size_t plus = instance_id.rfind('+', second);
    if (plus != std::string::npos && second != std::string::npos && second > plus + 2) {
      ids.serial = instance_id.substr(plus + 1, second - plus - 2);
    }
  } else if (second != std::string::npos) {
    // USB\VID_xxxx&PID_xxxx\<serial>
    const std::string last = instance_id.substr(second + 1);
    if (last.find('&') == std::string::npos && last.find('\\') == std::string::npos) ids.serial = last;
  }
  ids.serial = PrintableText(ids.serial);
  return ids;
}

std::vector<std::string> ListPortNames(const std::string& dev_root, const std::string& sys_root) {
  const std::vector<PortInfo> ports = ListSerialPorts(dev_root, sys_root);
  std::vector<std::string> names;
  for (const PortInfo& p : ports) names.push_back(p.path);
  for (const PortInfo& p : ports) {
    if (!p.by_id.empty()) names.push_back(p.by_id);
  }
  return names;
}

}  // namespace zq::link
