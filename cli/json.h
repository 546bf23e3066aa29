#pragma once
// A writer for one JSON object on one line, as the --json output prints per event.

#include <cstdint>
#include <string>
#include <string_view>

#include "image/safe_text.h"

namespace zq::cli {

// Texts go in through image::JsonEscape (image/safe_text.h): valid UTF-8 unchanged, control
// characters and invalid bytes escaped, so the output is always valid UTF-8.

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
