#include <algorithm>
#include <cstddef>
#include <string>
#include <utility>

#include "link/port_list.h"

namespace zq::link {

bool PortNameLess(const std::string& a, const std::string& b) {
  const auto split = [](const std::string& s) {
    std::size_t i = s.size();
    while (i > 0 && s[i - 1] >= '0' && s[i - 1] <= '9') --i;
    // At most nine digits count as a number; longer runs compare as text.
    const std::string digits = s.substr(i);
    const unsigned long number = digits.empty() || digits.size() > 9 ? 0UL : std::stoul(digits);
    return std::pair{s.substr(0, i), number};
  };
  return split(a) < split(b);
}

}  // namespace zq::link
