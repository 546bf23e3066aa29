// File names between UTF-8 and UTF-16: every name Windows allows goes there and back unchanged, and
// bytes that are not UTF-8 become U+FFFD.

#include "image/wide_text.h"

#include <gtest/gtest.h>

namespace zq::image {
namespace {

// Each row is checked in both directions, so it may only hold two forms that convert exactly into
// each other.
TEST(WideText, NamesGoThereAndBackUnchanged) {
  struct Case {
    const char* what;
    std::string utf8;
    std::u16string utf16;
  };
  const Case cases[] = {
      {"ASCII", "app.mot", u"app.mot"},
      {"Latin-1 letter (two bytes)", "caf\xC3\xA9.mot", u"caf\u00E9.mot"},
      {"Greek letter outside code page 1252", "\xCE\xA9mega.mot", u"\u03A9mega.mot"},
      {"three bytes", "\xE6\x97\xA5.bin", u"\u65E5.bin"},
      {"beyond the BMP: a surrogate pair", "\xF0\x9F\x98\x80.mot", u"\U0001F600.mot"},
      {"a lone high surrogate, as Windows allows", "a\xED\xA0\x80z", std::u16string(u"a") + char16_t(0xD800) + u"z"},
      {"a lone low surrogate at the end", "a\xED\xBF\xBF", std::u16string(u"a") + char16_t(0xDFFF)},
      {"empty", "", u""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Utf16FromUtf8(c.utf8), c.utf16) << c.what;
    // A pair must come back as one four-byte sequence, a lone surrogate as three bytes.
    EXPECT_EQ(Utf8FromUtf16(c.utf16), c.utf8) << c.what;
  }
}

TEST(WideText, BytesThatAreNotUtf8BecomeReplacementCharacters) {
  struct Case {
    const char* what;
    std::string utf8;
    std::u16string utf16;
  };
  // Each rejected byte gives its own U+FFFD, so F4 90 80 80 gives four. "\xE6" and "a" are
  // separate literals because the escape would otherwise take the a as another hex digit.
  const Case cases[] = {
      {"a code page 1252 byte", "caf\xE9.mot", u"caf\uFFFD.mot"},
      {"a sequence cut short at the end", "a\xCE", u"a\uFFFD"},
      {"a lead byte followed by ASCII",
       "\xE6"
       "a",
       u"\uFFFDa"},
      {"an overlong slash", "\xC0\xAF", u"\uFFFD\uFFFD"},
      {"beyond U+10FFFF", "\xF4\x90\x80\x80", u"\uFFFD\uFFFD\uFFFD\uFFFD"},
      {"a stray continuation byte", "\x80x", u"\uFFFDx"},
  };
  // Checked one way only: U+FFFD encodes as EF BF BD, so the original bytes cannot come back.
  for (const Case& c : cases) EXPECT_EQ(Utf16FromUtf8(c.utf8), c.utf16) << c.what;
}

}  // namespace
}  // namespace zq::image
