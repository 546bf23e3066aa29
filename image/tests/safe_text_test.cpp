// Texts from outside made safe for a terminal.
#include "image/safe_text.h"

#include <gtest/gtest.h>

#include <string>

namespace zq::image {
namespace {

TEST(TerminalTextTest, ControlCharactersAndInvalidBytesBecomeEscapes) {
  struct Case {
    std::string in, out;
  };
  const Case cases[] = {
      {"Flash Programming Error (Code=G)", "Flash Programming Error (Code=G)"},
      {"Code=\x1b[2J", "Code=\\x1B[2J"},
      {"Code=\n)", "Code=\\x0A)"},
      {"Code=\xff)", "Code=\\xFF)"},
      {"C:\\caf\xc3\xa9.bin", "C:\\caf\xc3\xa9.bin"},
      {"\xc2\x9b"
       "31m",
       "\\x9B31m"},  // C1 CSI in UTF-8
  };
  for (const Case& c : cases) EXPECT_EQ(TerminalText(c.in), c.out) << c.in;
}

}  // namespace
}  // namespace zq::image
