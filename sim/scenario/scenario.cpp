/*
 * Turns the short texts of a scenario (durations, percentages, addresses, bytes) into numbers, and
 * names the step kinds. The readers return none for a text they can't take and leave the message
 * and its line to the caller. Whole numbers go through Whole, which bounds them; durations go
 * through ParseTimeSeconds, as in the stimulus file. Nothing here keeps state between calls.
 */
#include "sim/scenario/scenario.h"

#include <cctype>
#include <cmath>
#include <cstdlib>

#include "sim/chip/stimulus.h"

namespace zq::sim::scenario {
namespace {

std::string_view Trim(std::string_view text) {
  while (!text.empty() && std::isspace(static_cast<unsigned char>(text.front()))) text.remove_prefix(1);
  while (!text.empty() && std::isspace(static_cast<unsigned char>(text.back()))) text.remove_suffix(1);
  return text;
}

// A whole unsigned number in `base` (16 or 10) below `limit`, or none.
std::optional<std::uint64_t> Whole(std::string_view digits, int base, std::uint64_t limit) {
  // The limit is checked after each digit, so with limits of at most 2^24 the value can't
  // overflow. The length cap stops long runs of leading zeros, on which that check never trips.
  if (digits.empty() || digits.size() > 16) return std::nullopt;
  std::uint64_t value = 0;
  for (char c : digits) {
    int d;
    if (c >= '0' && c <= '9') {
      d = c - '0';
    } else if (base == 16 && std::isxdigit(static_cast<unsigned char>(c))) {
      // Folds case first: 'F' becomes 'f', and 'f' - 'a' + 10 is 15.
      d = std::tolower(static_cast<unsigned char>(c)) - 'a' + 10;
    } else {
      return std::nullopt;
    }
    value = value * static_cast<std::uint64_t>(base) + static_cast<std::uint64_t>(d);
    if (value >= limit) return std::nullopt;
  }
  return value;
}

}  // namespace

// The loader compares a file's step names with these strings, so changing one changes the file
// format.
std::string_view KindName(Step::Kind kind) {
  using K = Step::Kind;
  switch (kind) {
    case K::kWaitSerial: return "wait-serial";
    case K::kWriteSerial: return "write-serial";
    case K::kSetPin: return "set-pin";
    case K::kSetAnalog: return "set-analog";
    case K::kDelay: return "delay";
    case K::kWaitPin: return "wait-pin";
    case K::kExpectPin: return "expect-pin";
    case K::kExpectPeriod: return "expect-period";
    case K::kReset: return "reset";
    case K::kExpectMemory: return "expect-memory";
    case K::kRunToEnd: return "run";
  }
  return {};
}

std::optional<States> ParseDuration(std::string_view text, double clock_hz) {
  // "500ms" as the stimulus file writes times; "500 ms" too.
  std::string joined;
  for (char c : Trim(text)) {
    if (!std::isspace(static_cast<unsigned char>(c))) joined.push_back(c);
  }
  // A negative result means the text was refused. At 16 MHz "500ms" gives 0.5 s and so 8,000,000
  // states.
  const double seconds = ParseTimeSeconds(joined);
  if (seconds < 0) return std::nullopt;
  return static_cast<States>(std::llround(seconds * clock_hz));
}

std::optional<double> ParsePercent(std::string_view text) {
  text = Trim(text);
  if (text.empty() || text.back() != '%') return std::nullopt;
  const std::string number(Trim(text.substr(0, text.size() - 1)));
  // strtod would also take a sign, "inf" or "nan", so the first character must be a digit or a
  // point.
  if (number.empty() || !(std::isdigit(static_cast<unsigned char>(number[0])) || number[0] == '.')) {
    return std::nullopt;
  }
  char* end = nullptr;
  const double value = std::strtod(number.c_str(), &end);
  if (end != number.c_str() + number.size() || !(value >= 0) || value > 100) return std::nullopt;
  return value / 100.0;
}

std::optional<Address> ParseAddress(std::string_view text) {
  text = Trim(text);
  constexpr std::uint64_t kLimit = 1u << 24;
  std::optional<std::uint64_t> value;
  // "0x" alone is too short for this branch and is refused as decimal, at its 'x'.
  if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
    value = Whole(text.substr(2), 16, kLimit);
  } else {
    value = Whole(text, 10, kLimit);
  }
  if (!value) return std::nullopt;
  return static_cast<Address>(*value);
}

std::optional<std::vector<std::uint8_t>> ParseBytes(std::string_view text) {
  std::vector<std::uint8_t> bytes;
  std::size_t i = 0;
  while (i < text.size()) {
    const char c = text[i];
    if (std::isspace(static_cast<unsigned char>(c)) || c == ',') {
      ++i;
      continue;
    }
    std::size_t j = i;
    while (j < text.size() && !std::isspace(static_cast<unsigned char>(text[j])) && text[j] != ',') ++j;
    std::string_view token = text.substr(i, j - i);
    if (token.size() > 2 && token[0] == '0' && (token[1] == 'x' || token[1] == 'X')) token.remove_prefix(2);
    // Two digits at most, so "0102" is refused rather than split; "0x1f,0x20" gives 31 and 32.
    if (token.size() > 2) return std::nullopt;
    const std::optional<std::uint64_t> value = Whole(token, 16, 256);
    if (!value) return std::nullopt;
    bytes.push_back(static_cast<std::uint8_t>(*value));
    i = j;
  }
  if (bytes.empty()) return std::nullopt;
  return bytes;
}

}  // namespace zq::sim::scenario
