/*
 * Converts between text and the typed bytes of a stored value, and strips key paths down to the
 * part below the root.
 */
#include "app/settings/registry.h"

#include <algorithm>

namespace zq::app {

RegValue MakeTextValue(std::string_view text) {
  RegValue value{kRegSz, std::vector<std::uint8_t>(text.begin(), text.end())};
  value.data.push_back(0);
  return value;
}

std::string DescribeValue(const RegValue& value) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string out = "type " + std::to_string(value.type) + ":";
  for (std::uint8_t b : value.data) {
    out += ' ';
    out += kDigits[b >> 4];
    out += kDigits[b & 0x0F];
  }
  return out;
}

std::optional<std::string> TextFromValue(const RegValue& value) {
  // Comes before the type check, so a dword or binary value without data reads as empty text.
  if (value.data.empty()) {
    return std::string();
  }
  if (value.type != kRegSz && value.type != kRegExpandSz) {
    return std::nullopt;
  }
  // Without a zero byte `end` is the end of the data, and unterminated text is returned whole.
  const auto end = std::find(value.data.begin(), value.data.end(), std::uint8_t{0});
  return std::string(value.data.begin(), end);
}

std::string_view KeyPathBelowRoot(std::string_view path) {
  while (!path.empty() && path.front() == '\\') {
    path.remove_prefix(1);
  }
  return path;
}

}  // namespace zq::app
