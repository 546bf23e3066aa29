/*
 * Parses a text of timed pin changes into drives stamped in CPU states, one line after the other,
 * and stops at the first bad line with a message naming it. Each line loses its comment, is split
 * into three fields, and has its time, pin and value checked in that order. As times may not go
 * back, the drives come out in time order; those from before an error stay in the result.
 */
#include "sim/chip/stimulus.h"

#include <cctype>
#include <cmath>
#include <cstdio>

#include "sim/chip/ports.h"

namespace zq::sim {
namespace {

constexpr const char* kBadLine = "line %d: expected TIME PIN VALUE, e.g. \"1.5ms P4.2 1\", not \"%s\"";
constexpr const char* kBadTime = "line %d: bad time \"%s\": a number with its unit s, ms, us or ns, e.g. 250us";
constexpr const char* kTimeBack = "line %d: time %s is before the time of an earlier line";
constexpr const char* kUnknownPin = "line %d: unknown pin \"%s\": %s";
constexpr const char* kBadValue = "line %d: bad value \"%s\": 0 (low) or 1 (high)";
constexpr const char* kBadAnalog = "line %d: bad value \"%s\" for %s: a voltage (1.65V) or a code 0-1023";
constexpr const char* kBadPortAnalog = "line %d: bad value \"%s\" for %s: 0 (low), 1 (high) or a voltage (1.65V)";
constexpr double kHighestVolts = 100.0;
constexpr const char* kOutputDriven =
    "stimulus line %d: %s is an output of the chip at %.6f ms; its outside level shows once it is an input";
constexpr double kLongestSeconds = 1e6;

struct Unit {
  const char* name;
  double seconds;
};
constexpr Unit kUnits[] = {{"ns", 1e-9}, {"us", 1e-6}, {"ms", 1e-3}, {"s", 1.0}};

// The arguments pass through C varargs, so strings must come as c_str() and each type must match
// its conversion.
template <typename... Args>
std::string Format(const char* format, Args... args) {
  char text[320];
  // Output longer than the buffer is cut, so a very long token cannot overrun it.
  std::snprintf(text, sizeof text, format, args...);
  return text;
}

// Seconds of "DIGITS[.DIGITS]UNIT", or a negative number when it is not one.
double ParseTime(std::string_view token) {
  std::size_t i = 0;
  double value = 0;
  bool digits = false;
  while (i < token.size() && std::isdigit(static_cast<unsigned char>(token[i]))) {
    value = value * 10 + (token[i++] - '0');
    digits = true;
  }
  if (i < token.size() && token[i] == '.') {
    ++i;
    for (double scale = 0.1; i < token.size() && std::isdigit(static_cast<unsigned char>(token[i])); scale /= 10) {
      value += (token[i++] - '0') * scale;
      digits = true;
    }
  }
  if (!digits) return -1;
  // The whole remainder must equal a unit, in lower case: "1.5ms" gives 1.5 and "ms", hence
  // 0.0015, while "250" and "5msx" fail.
  const std::string_view unit = token.substr(i);
  for (const Unit& u : kUnits) {
    if (unit == u.name) {
      const double seconds = value * u.seconds;
      // A digit string so long that the value became infinite is refused here as well.
      return seconds <= kLongestSeconds ? seconds : -1;
    }
  }
  return -1;
}

// A plain decimal number ("1.65", "512"), or a negative number when it is not one.
double ParseNumber(std::string_view text) {
  double value = 0;
  bool digits = false;
  std::size_t i = 0;
  for (; i < text.size() && std::isdigit(static_cast<unsigned char>(text[i])); ++i, digits = true) {
    value = value * 10 + (text[i] - '0');
  }
  if (i < text.size() && text[i] == '.') {
    double scale = 0.1;
    for (++i; i < text.size() && std::isdigit(static_cast<unsigned char>(text[i])); ++i, scale /= 10) {
      value += (text[i] - '0') * scale;
      digits = true;
    }
  }
  // Trailing characters make the number invalid, so "1.6x" gives -1; "5." passes as 5.
  return digits && i == text.size() ? value : -1;
}

std::vector<std::string> Fields(std::string_view line) {
  std::vector<std::string> fields;
  std::size_t i = 0;
  while (i < line.size()) {
    while (i < line.size() && std::isspace(static_cast<unsigned char>(line[i]))) ++i;
    const std::size_t start = i;
    while (i < line.size() && !std::isspace(static_cast<unsigned char>(line[i]))) ++i;
    if (i > start) fields.emplace_back(line.substr(start, i - start));
  }
  return fields;
}

}  // namespace

double ParseTimeSeconds(std::string_view text) { return ParseTime(text); }

// `drive` is written only on success. The suffix picks the kind: "1.65V" sets volts, "512" a code
// if `code_allowed`.
bool ParseAnalogValue(const std::string& token, bool code_allowed, PinDrive* drive) {
  if (!token.empty() && (token.back() == 'V' || token.back() == 'v')) {
    const double volts = ParseNumber(std::string_view(token).substr(0, token.size() - 1));
    // A negative value is ParseNumber's sign for malformed text.
    if (volts < 0 || volts > kHighestVolts) return false;
    drive->kind = PinDrive::Kind::kVolts;
    drive->value = volts;
    return true;
  }
  if (!code_allowed) return false;
  const double code = ParseNumber(token);
  // Codes must be whole: "512.0" passes, "512.5" does not.
  if (code < 0 || code > 1023 || code != std::floor(code)) return false;
  drive->kind = PinDrive::Kind::kCode;
  drive->value = code;
  return true;
}

int FindPin(std::string_view name) {
  std::string upper(name);
  for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return Ports::Find(upper);
}

StimulusParse ParseStimulus(std::string_view text, double clock_hz) {
  StimulusParse result;
  double last_seconds = 0;
  int number = 0;
  while (!text.empty()) {
    // Blank and comment lines count too, so messages give the line's place in the text.
    ++number;
    const std::size_t end = text.find('\n');
    std::string_view line = text.substr(0, end);
    // Without a final newline the rest is the last line, and the emptied text ends the loop.
    text = end == std::string_view::npos ? std::string_view{} : text.substr(end + 1);
    line = line.substr(0, line.find('#'));
    const std::vector<std::string> f = Fields(line);
    if (f.empty()) continue;
    if (f.size() != 3) {
      std::string shown(line);
      while (!shown.empty() && std::isspace(static_cast<unsigned char>(shown.back()))) shown.pop_back();
      result.error = Format(kBadLine, number, shown.c_str());
      return result;
    }
    const double seconds = ParseTime(f[0]);
    if (seconds < 0) {
      result.error = Format(kBadTime, number, f[0].c_str());
      return result;
    }
    // Equal times are allowed, so several pins can change at the same moment.
    if (seconds < last_seconds) {
      result.error = Format(kTimeBack, number, f[0].c_str());
      return result;
    }
    last_seconds = seconds;
    const int pin = FindPin(f[1]);
    if (pin < 0) {
      result.error = Format(kUnknownPin, number, f[1].c_str(), kPinNames);
      return result;
    }
    // At a 16 MHz clock, 1.5ms becomes state 24000. The level is provisional: anything but "1"
    // gives low here and is checked below.
    PinDrive drive{static_cast<States>(std::llround(seconds * clock_hz)), pin, f[2] == "1", number};
    const bool analogue_pin = Ports::Functions(pin).find("AN") != std::string::npos;
    std::string pin_name = f[1];
    for (char& c : pin_name) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    // The name used on the line decides how a bare number reads on an analogue pin. Under its AN
    // name "1" is code 1; under its port name "1" is the high level, and "512" is refused because
    // only a voltage is accepted besides 0 and 1.
    const bool by_analog_name = pin_name.rfind("AN", 0) == 0;
    if (analogue_pin && (by_analog_name || (f[2] != "0" && f[2] != "1"))) {
      if (!ParseAnalogValue(f[2], by_analog_name, &drive)) {
        result.error = Format(by_analog_name ? kBadAnalog : kBadPortAnalog, number, f[2].c_str(), pin_name.c_str());
        return result;
      }
    } else if (f[2] != "0" && f[2] != "1") {
      result.error = Format(kBadValue, number, f[2].c_str());
      return result;
    }
    result.drives.push_back(drive);
  }
  return result;
}

// Converts the drive's states back to milliseconds: 24000 at 16 MHz prints as 1.500000.
std::string OutputDrivenText(const PinDrive& drive, double clock_hz) {
  return Format(kOutputDriven, drive.line, Ports::Name(drive.pin).c_str(),
                static_cast<double>(drive.at) * 1000.0 / clock_hz);
}

}  // namespace zq::sim
