#include "image/safe_text.h"

#include <cstdint>
#include <cstdio>

namespace zq::image {
namespace {

// Length of the valid UTF-8 sequence at the start of `text` (1 to 4), or 0 when its first byte
// does not start one (stray continuation byte, overlong form, surrogate, beyond U+10FFFF, cut short).
std::size_t Utf8Length(std::string_view text, char32_t& code) {
  const auto byte = [&](std::size_t i) { return static_cast<std::uint8_t>(text[i]); };
  const std::uint8_t b0 = byte(0);
  if (b0 < 0x80) {
    code = b0;
    return 1;
  }
  std::size_t n = 0;
  char32_t min = 0;
  if ((b0 & 0xE0) == 0xC0) {
    n = 2, code = b0 & 0x1F, min = 0x80;
  } else if ((b0 & 0xF0) == 0xE0) {
    n = 3, code = b0 & 0x0F, min = 0x800;
  } else if ((b0 & 0xF8) == 0xF0) {
    n = 4, code = b0 & 0x07, min = 0x10000;
  } else {
    return 0;
  }
  if (text.size() < n) return 0;
  for (std::size_t i = 1; i < n; ++i) {
    if ((byte(i) & 0xC0) != 0x80) return 0;
    code = (code << 6) | (byte(i) & 0x3F);
  }
  if (code < min || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) return 0;
  return n;
}

bool IsControl(char32_t code) { return code < 0x20 || (code >= 0x7F && code <= 0x9F); }

// Walks the text: `keep` gets each valid, non-control character's bytes; `escape` gets each byte of
// a control character and each invalid byte.
template <typename Keep, typename Escape>
void Walk(std::string_view text, Keep keep, Escape escape) {
  while (!text.empty()) {
    char32_t code = 0;
    const std::size_t n = Utf8Length(text, code);
    if (n == 0) {
      escape(static_cast<std::uint8_t>(text[0]));
      text.remove_prefix(1);
      continue;
    }
    if (IsControl(code)) {
      // A C1 control is two bytes in UTF-8; its code point fits one escape.
      escape(static_cast<std::uint8_t>(code));
    } else {
      keep(text.substr(0, n));
    }
    text.remove_prefix(n);
  }
}

}  // namespace

std::string TerminalText(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  Walk(
      text, [&](std::string_view kept) { out += kept; },
      [&](std::uint8_t b) {
        char escaped[5];
        std::snprintf(escaped, sizeof escaped, "\\x%02X", b);
        out += escaped;
      });
  return out;
}

std::string JsonEscape(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  Walk(
      text,
      [&](std::string_view kept) {
        if (kept == "\"" || kept == "\\") out += '\\';
        out += kept;
      },
      [&](std::uint8_t b) {
        char escaped[7];
        std::snprintf(escaped, sizeof escaped, "\\u%04X", b);
        out += escaped;
      });
  return out;
}

}  // namespace zq::image
