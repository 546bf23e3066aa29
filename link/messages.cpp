/*
 * Builds the variable texts of a run by joining the fixed pieces from the header with a byte,
 * index, rate or address range. The functions keep no state and touch no port, so they can be
 * called in any order. Bytes and addresses go through one fixed-width hexadecimal helper, while
 * answer codes are inserted as raw characters. The longer failure texts start from the shorter
 * ones, so both keep the same wording.
 */
#include "link/messages.h"

#include <cstdio>

namespace zq::link::text {
namespace {

std::string Hex(unsigned value, int digits) {
  static constexpr char kDigits[] = "0123456789ABCDEF";
  std::string out(static_cast<std::size_t>(digits), '0');
  // Fills from the right, lowest four bits first: 0x2FF with three digits gives F, F, 2. Small
  // values keep their leading zeros, and bits beyond `digits` are dropped.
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

namespace {

// prefix + the byte as one character + ")".
std::string WithChar(std::string_view prefix, std::uint8_t answer) {
  std::string out(prefix);
  out += static_cast<char>(answer);
  out += kCloseParen;
  return out;
}

}  // namespace

std::string BlockCode(std::uint8_t answer) { return WithChar(kBlockCode, answer); }

std::string RateRefused(int rate, double clock_hz, const std::vector<int>& nearest) {
  char clock[16];
  // Hz become MHz with one decimal, so 12000000 reads "12.0"; snprintf cuts anything longer than
  // 15 characters.
  std::snprintf(clock, sizeof clock, "%.1f", clock_hz / 1e6);
  std::string out(kRateHead);
  out += std::to_string(rate);
  out += kRateRefusedBoard;
  out += clock;
  out += kRateRefusedMakes;
  for (std::size_t i = 0; i < nearest.size(); ++i) {
    if (i > 0) out += " and ";
    out += std::to_string(nearest[i]);
  }
  out += kRateRefusedEnd;
  return out;
}

std::string RatePortCannot(int rate) {
  return std::string(kRateHead) + std::to_string(rate) + std::string(kRatePortCannot);
}

std::string RateNoAnswer(int rate) {
  return std::string(kRateHead) + std::to_string(rate) + std::string(kRateNoAnswer);
}

std::string VerifyCode(std::uint8_t answer) { return WithChar(kVerifyCode, answer); }

std::string SecondStageCode(std::uint8_t answer) { return WithChar(kSecondStageCode, answer); }

std::string SecondStageTwice() { return SecondStageCode('N') + std::string(kSecondStageTwice); }

namespace {

// "0x001000-0x001BFF".
std::string AddressRange(std::uint32_t first, std::uint32_t last) {
  return "0x" + Hex(first, 6) + "-0x" + Hex(last, 6);
}

}  // namespace

// The tail pieces begin with ": " or a space, so they must follow the code text directly.
std::string FrameTwice(std::uint32_t first, std::uint32_t last) {
  return BlockCode('N') + std::string(kFrameTwiceHead) + AddressRange(first, last) + std::string(kFrameTwiceTail);
}

std::string VerifyMismatch(const std::vector<std::pair<std::uint32_t, std::uint32_t>>& ranges) {
  constexpr std::size_t kShown = 8;
  std::string out(kVerifyMismatch);
  for (std::size_t i = 0; i < ranges.size() && i < kShown; ++i) {
    if (i > 0) out += ", ";
    out += AddressRange(ranges[i].first, ranges[i].second);
  }
  // Exactly eight ranges end without the ellipsis; a ninth adds it.
  if (ranges.size() > kShown) out += kVerifyMore;
  return out;
}

}  // namespace zq::link::text
