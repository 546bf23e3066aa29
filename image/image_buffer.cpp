/*
 * Owns the single image array that every caller of ImageBuffer shares by reference, and holds the
 * file-name and send-length rules.
 */
#include "image/image_buffer.h"

#include <algorithm>

namespace zq::image {

namespace {
ImageArray g_image_buffer;
}  // namespace

ImageArray& ImageBuffer() { return g_image_buffer; }

void EraseImageBuffer() { g_image_buffer.fill(kErasedByte); }

bool IsBinaryFileName(std::string_view path) {
  static constexpr std::string_view kBinaryMark = ".BIN";
  const auto upper = [](char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; };
  // Only the path's characters are folded, so the mark itself must stay upper case.
  const auto found = std::search(path.begin(), path.end(), kBinaryMark.begin(), kBinaryMark.end(),
                                 [&](char a, char b) { return upper(a) == b; });
  return found != path.end();
}

std::int32_t SendLength(std::int32_t image_length) {
  if (image_length <= 0) {
    return 0;
  }
  // 33 gives 64 / 32 = 2 blocks, so 64.
  return (image_length + kBlockSize - 1) / kBlockSize * kBlockSize;
}

}  // namespace zq::image
