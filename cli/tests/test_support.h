#pragma once
// Helpers of the command line's tests: a reporter that keeps every event, and a reader for the flat
// JSON objects that --json prints, so that the tests check the output as a consumer parses it.

#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <sstream>
#include <string>
#include <variant>
#include <vector>

#include "cli/events.h"
#include "image/image_buffer.h"

namespace zq::cli::testing {

class RecordingReporter final : public Reporter {
 public:
  void Report(const Event& event) override {
    const std::lock_guard lock(mutex_);
    events_.push_back(event);
  }
  std::vector<Event> events() const {
    const std::lock_guard lock(mutex_);
    return events_;
  }
  std::vector<Event> Of(Event::Kind kind, int board = -2) const {
    std::vector<Event> out;
    for (const Event& e : events()) {
      if (e.kind == kind && (board == -2 || e.board == board)) out.push_back(e);
    }
    return out;
  }

 private:
  mutable std::mutex mutex_;
  std::vector<Event> events_;
};

// Fills the image buffer as a load of `length` bytes would: a recognisable pattern from address 0,
// 0xFF beyond it.
inline void LoadPattern(std::int32_t length, std::uint8_t seed) {
  image::EraseImageBuffer();
  for (std::int32_t i = 0; i < length; ++i) {
    image::ImageBuffer()[static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(i * 7 + seed);
  }
}

using JsonValue = std::variant<std::nullptr_t, bool, double, std::string>;
using JsonObject = std::map<std::string, JsonValue>;

// Parses one line holding one flat JSON object (strings, numbers, booleans, null). Empty when the
// line is not exactly that.
inline std::optional<JsonObject> ParseJsonObject(const std::string& line) {
  std::size_t i = 0;
  auto ws = [&] {
    while (i < line.size() && (line[i] == ' ' || line[i] == '\t')) ++i;
  };
  auto string = [&]() -> std::optional<std::string> {
    if (i >= line.size() || line[i] != '"') return std::nullopt;
    ++i;
    std::string out;
    while (i < line.size() && line[i] != '"') {
      const auto c = static_cast<unsigned char>(line[i]);
      if (c < 0x20 || c == 0x7F) return std::nullopt;  // the writer escapes these (UTF-8 passes)
      if (line[i] != '\\') {
        out += line[i++];
        continue;
      }
      if (++i >= line.size()) return std::nullopt;
      const char e = line[i++];
      if (e == '"' || e == '\\' || e == '/')
        out += e;
      else if (e == 'n')
        out += '\n';
      else if (e == 't')
        out += '\t';
      else if (e == 'r')
        out += '\r';
      else if (e == 'u') {
        if (i + 4 > line.size()) return std::nullopt;
        const unsigned long code = std::stoul(line.substr(i, 4), nullptr, 16);
        if (code > 0xFF) return std::nullopt;  // enough for these tests
        out += static_cast<char>(code);
        i += 4;
      } else {
        return std::nullopt;
      }
    }
    if (i >= line.size()) return std::nullopt;
    ++i;
    return out;
  };
  JsonObject object;
  ws();
  if (i >= line.size() || line[i++] != '{') return std::nullopt;
  ws();
  if (i < line.size() && line[i] == '}') return ++i == line.size() ? std::optional(object) : std::nullopt;
  for (;;) {
    ws();
    auto key = string();
    if (!key) return std::nullopt;
    ws();
    if (i >= line.size() || line[i++] != ':') return std::nullopt;
    ws();
    if (i < line.size() && line[i] == '"') {
      auto value = string();
      if (!value) return std::nullopt;
      object[*key] = *value;
    } else if (line.compare(i, 4, "true") == 0) {
      object[*key] = true;
      i += 4;
    } else if (line.compare(i, 5, "false") == 0) {
      object[*key] = false;
      i += 5;
    } else if (line.compare(i, 4, "null") == 0) {
      object[*key] = nullptr;
      i += 4;
    } else {
      std::size_t used = 0;
      try {
        object[*key] = std::stod(line.substr(i), &used);
      } catch (...) {
        return std::nullopt;
      }
      i += used;
    }
    ws();
    if (i < line.size() && line[i] == ',') {
      ++i;
      continue;
    }
    if (i < line.size() && line[i] == '}') {
      ++i;
      break;
    }
    return std::nullopt;
  }
  ws();
  return i == line.size() ? std::optional(object) : std::nullopt;
}

// Every line of `text` parsed; a line that does not parse gives an empty object with key "!bad".
inline std::vector<JsonObject> ParseJsonLines(const std::string& text) {
  std::vector<JsonObject> out;
  std::istringstream in(text);
  std::string line;
  while (std::getline(in, line)) {
    auto object = ParseJsonObject(line);
    out.push_back(object ? *object : JsonObject{{"!bad", line}});
  }
  return out;
}

inline std::string Str(const JsonObject& o, const std::string& key) {
  auto it = o.find(key);
  return it != o.end() && std::holds_alternative<std::string>(it->second) ? std::get<std::string>(it->second) : "";
}
inline double Num(const JsonObject& o, const std::string& key) {
  auto it = o.find(key);
  return it != o.end() && std::holds_alternative<double>(it->second) ? std::get<double>(it->second) : -1e9;
}

}  // namespace zq::cli::testing
