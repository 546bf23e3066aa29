#pragma once
// A writer for one JSON object on one line, as the --json output prints per event.

#include <cstdint>
#include <string>
#include <string_view>

namespace zq::cli {

// Escapes a text for a JSON string. Bytes outside printable ASCII are written as \u00XX: the
// texts are plain ASCII, and a board's answer byte shown as a character (which may be any byte
// value) becomes the Latin-1 character of that code, so the output is always valid UTF-8.
std::string JsonEscape(std::string_view text);

class JsonLine {
 public:
  JsonLine& Text(std::string_view key, std::string_view value);
  JsonLine& Int(std::string_view key, std::int64_t value);
  // Non-finite numbers have no JSON form and are written as null.
  JsonLine& Number(std::string_view key, double value);
  JsonLine& Bool(std::string_view key, bool value);
  // The object, without a line end.
  std::string str() const { return body_ + "}"; }

 private:
  void Key(std::string_view key);
  std::string body_ = "{";
};

}  // namespace zq::cli
