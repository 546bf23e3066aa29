#pragma once
// Texts that name things from outside the program (file and port names, a board's answer byte, the
// section names inside a program file) made safe to print: control characters and bytes that are not
// valid UTF-8 are written as escapes, everything else passes unchanged, so a name in any language
// reads as typed.

#include <string>
#include <string_view>

namespace zq::image {

// For a terminal or a log: each control character (C0, DEL, C1) and each byte that is not part of
// valid UTF-8 becomes \xHH (per byte); a backslash stays as it is.
std::string TerminalText(std::string_view text);

// For a JSON string: '"' and '\' are escaped, each control character and each invalid byte becomes
// \u00XX (an invalid byte as the Latin-1 character of its code); valid UTF-8 passes unchanged.
std::string JsonEscape(std::string_view text);

}  // namespace zq::image
