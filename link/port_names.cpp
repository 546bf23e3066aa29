/*
 * Parses COM names strictly, and both path mappings rest on that parser: a name it refuses, such
 * as "COM05" or "COM256", passes through them unchanged.
 */
#include "link/port_names.h"

namespace zq::link {

std::optional<int> ComPortNumber(const std::string& name) {
  // At most three digits get through, so n cannot exceed 999 or overflow before the range check.
  if (name.size() < 4 || name.size() > 6) return std::nullopt;
  for (std::size_t i = 0; i < 3; ++i) {
    const char c = static_cast<char>(name[i] & ~0x20);  // upper case for letters
    if (c != "COM"[i]) return std::nullopt;
  }
  if (name[3] == '0') return std::nullopt;
  int n = 0;
  for (std::size_t i = 3; i < name.size(); ++i) {
    if (name[i] < '0' || name[i] > '9') return std::nullopt;
    n = n * 10 + (name[i] - '0');
  }
  if (n < 1 || n > 255) return std::nullopt;
  return n;
}

std::string PosixDevicePath(const std::string& name) {
  if (const auto n = ComPortNumber(name)) return "/dev/ttyS" + std::to_string(*n - 1);
  return name;
}

std::string Win32DevicePath(const std::string& name) {
  if (const auto n = ComPortNumber(name); n && *n >= 10) return "\\\\.\\" + name;
  return name;
}

}  // namespace zq::link
