#pragma once
// File names between UTF-8, in which the flasher keeps them, and UTF-16, in which Windows' wide calls
// take them. Windows allows a name any 16-bit units, also a surrogate without its partner; such a unit
// is kept as the three bytes UTF-8 would give its value (the generalised UTF-8 known as WTF-8), so
// every name goes to UTF-8 and back unchanged. A byte that starts no valid sequence becomes U+FFFD.

#include <string>
#include <string_view>

namespace zq::image {

std::u16string Utf16FromUtf8(std::string_view text);
std::string Utf8FromUtf16(std::u16string_view text);

}  // namespace zq::image
