#pragma once
// The hexadecimal digits of the record loads (S-records, Intel HEX): one table from a character to
// its value, shared so that both formats accept exactly the same digits (0-9, A-F, a-f).

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

namespace zq::image {

constexpr std::array<std::int8_t, 256> MakeHexDigitTable() {
  std::array<std::int8_t, 256> table{};
  for (auto& value : table) {
    value = -1;
  }
  for (int i = 0; i < 10; ++i) {
    table['0' + i] = static_cast<std::int8_t>(i);
  }
  for (int i = 0; i < 6; ++i) {
    table['A' + i] = static_cast<std::int8_t>(10 + i);
    table['a' + i] = static_cast<std::int8_t>(10 + i);
  }
  return table;
}

// The value of a hexadecimal digit character, -1 for any other character.
inline constexpr std::array<std::int8_t, 256> kHexDigit = MakeHexDigitTable();

// The byte that the two characters at `index` and `index + 1` of `text` spell, or -1 when either is
// not a hexadecimal digit. The caller makes sure that both characters are there.
inline int HexByteAt(std::string_view text, std::size_t index) {
  const int high = kHexDigit[static_cast<unsigned char>(text[index])];
  const int low = kHexDigit[static_cast<unsigned char>(text[index + 1])];
  return (high < 0 || low < 0) ? -1 : (high << 4 | low);
}

}  // namespace zq::image
