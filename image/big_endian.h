#pragma once
// Big-endian fields of the H8's COFF and ELF files: read from a byte span, appended to a buffer.

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace zq::image {

// The caller has checked that the field lies inside `bytes`.
inline std::uint16_t Be16(std::span<const std::uint8_t> bytes, std::size_t at) {
  return static_cast<std::uint16_t>(bytes[at] << 8 | bytes[at + 1]);
}
inline std::uint32_t Be32(std::span<const std::uint8_t> bytes, std::size_t at) {
  return std::uint32_t{Be16(bytes, at)} << 16 | Be16(bytes, at + 2);
}

inline void PutBe16(std::vector<std::uint8_t>& out, std::uint32_t value) {
  out.push_back(static_cast<std::uint8_t>(value >> 8));
  out.push_back(static_cast<std::uint8_t>(value));
}
inline void PutBe32(std::vector<std::uint8_t>& out, std::uint32_t value) {
  PutBe16(out, value >> 16);
  PutBe16(out, value & 0xFFFF);
}

}  // namespace zq::image
