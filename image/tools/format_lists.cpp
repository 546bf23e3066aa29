// zq5826-format-lists TEMPLATE OUT: writes TEMPLATE to OUT with the format table's lists in place of
// its placeholders, so that a file the build ships (the shell's completion) offers the formats that
// the loads read:
//   @ZQ_FORMAT_NAMES@         the names --format takes: "auto ihex binary srec"
//   @ZQ_IMAGE_FILE_PATTERN@   the image files' extensions as a bash pattern: "@(hex|HEX|...)"
// Each placeholder must be there, and no other "@ZQ_" may be. Exit status 0, or 1 with the reason.

#include <cctype>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <string_view>

#include "image/image_load.h"

namespace {

std::string FormatNames() {
  std::string names(zq::image::FormatName(zq::image::ImageFormat::kAuto));
  for (const zq::image::FormatRow& row : zq::image::Formats()) {
    names += ' ';
    names += row.name;
  }
  return names;
}

// Each extension in lower and in upper case, as the open dialogs of both systems take either.
std::string ImageFilePattern() {
  std::string pattern = "@(";
  bool first = true;
  for (const zq::image::FormatRow& row : zq::image::Formats()) {
    for (const std::string_view extension : zq::image::ExtensionsOf(row)) {
      std::string upper(extension);
      for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
      pattern += first ? "" : "|";
      pattern += std::string(extension) + "|" + upper;
      first = false;
    }
  }
  return pattern + ")";
}

bool Replace(std::string& text, std::string_view placeholder, const std::string& value) {
  const std::size_t at = text.find(placeholder);
  if (at == std::string::npos) return false;
  text.replace(at, placeholder.size(), value);
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: zq5826-format-lists TEMPLATE OUT\n");
    return 1;
  }
  std::ifstream in(argv[1], std::ios::binary);
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (!in && !in.eof()) {
    std::fprintf(stderr, "%s: cannot be read\n", argv[1]);
    return 1;
  }
  if (!Replace(text, "@ZQ_FORMAT_NAMES@", FormatNames()) ||
      !Replace(text, "@ZQ_IMAGE_FILE_PATTERN@", ImageFilePattern())) {
    std::fprintf(stderr, "%s: a placeholder is missing\n", argv[1]);
    return 1;
  }
  if (text.find("@ZQ_") != std::string::npos) {
    std::fprintf(stderr, "%s: a placeholder is left that this program does not know\n", argv[1]);
    return 1;
  }
  std::ofstream out(argv[2], std::ios::binary);
  out << text;
  out.close();
  if (!out) {
    std::fprintf(stderr, "%s: cannot be written\n", argv[2]);
    return 1;
  }
  return 0;
}
