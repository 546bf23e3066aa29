#pragma once
// printf-style formatting into a string of whatever length it takes, for the scenario's messages.

#include <cstdio>
#include <string>

namespace zq::sim::scenario {

template <typename... Args>
std::string Format(const char* format, Args... args) {
  const int n = std::snprintf(nullptr, 0, format, args...);
  std::string text(static_cast<std::size_t>(n > 0 ? n : 0), '\0');
  std::snprintf(text.data(), text.size() + 1, format, args...);
  return text;
}

}  // namespace zq::sim::scenario
