/*
 * Builds a JSON object as text: each call appends one key and its value to body_, and str()
 * supplies the closing brace.
 */
#include "cli/json.h"

#include "image/safe_text.h"

#include <cmath>
#include <cstdio>

namespace zq::cli {

void JsonLine::Key(std::string_view key) {
  // body_ holds just the opening brace until the first key, so a size above 1 means a member
  // precedes and needs a comma.
  if (body_.size() > 1) body_ += ',';
  body_ += '"';
  body_ += image::JsonEscape(key);
  body_ += "\":";
}

JsonLine& JsonLine::Text(std::string_view key, std::string_view value) {
  Key(key);
  body_ += '"';
  body_ += image::JsonEscape(value);
  body_ += '"';
  return *this;
}

JsonLine& JsonLine::Int(std::string_view key, std::int64_t value) {
  Key(key);
  body_ += std::to_string(value);
  return *this;
}

JsonLine& JsonLine::Number(std::string_view key, double value) {
  Key(key);
  if (!std::isfinite(value)) {
    body_ += "null";
    return *this;
  }
  char buffer[32];
  std::snprintf(buffer, sizeof buffer, "%.3f", value);
  body_ += buffer;
  return *this;
}

JsonLine& JsonLine::Bool(std::string_view key, bool value) {
  Key(key);
  body_ += value ? "true" : "false";
  return *this;
}

}  // namespace zq::cli
