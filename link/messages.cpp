#include "link/messages.h"

namespace zq::link::text {
namespace {

std::string Hex(unsigned value, int digits) {
  static constexpr char kDigits[] = "0123456789ABCDEF";
  std::string out(static_cast<std::size_t>(digits), '0');
  for (int i = digits - 1; i >= 0; --i) {
    out[static_cast<std::size_t>(i)] = kDigits[value & 0xF];
    value >>= 4;
  }
  return out;
}

}  // namespace

std::string HexByte(std::uint8_t byte) { return Hex(byte, 2); }

std::string HexIndex(int index) { return Hex(static_cast<unsigned>(index) & 0xFFF, 3); }

std::string WithByte(std::string_view prefix, std::uint8_t byte) {
  std::string out(prefix);
  out += HexByte(byte);
  out += kCloseBracket;
  return out;
}

std::string EchoLoaderByte(int index) {
  std::string out(kEchoLoaderByte);
  out += HexIndex(index);
  out += kCloseBracket;
  return out;
}

std::string Progress(int percent) {
  std::string out(kProgressPrefix);
  out += std::to_string(percent);
  out += kProgressSuffix;
  return out;
}

std::string BlockCode(std::uint8_t answer) {
  std::string out(kBlockCode);
  out += static_cast<char>(answer);
  out += kCloseParen;
  return out;
}

}  // namespace zq::link::text
