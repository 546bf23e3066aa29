#include "image/binary_load.h"

#include <string>

#include "image/file_access.h"
#include "image/image_buffer.h"

namespace zq::image {

std::int32_t LoadBinaryFile(const std::string& path, ErrorBox& error_box) {
  EraseImageBuffer();

  InputFile file;
  if (!file.Open(path, FileShare::kNone)) {
    return -1;
  }
  // The size is a 64-bit value, so a file of 4 GiB and more is never mistaken for a small one.
  // Without a size there is no safe amount to read: the load fails.
  const std::optional<std::uint64_t> size = file.SizeFromEnd();
  if (!size) {
    return -1;
  }
  if (*size > kImageSize) {
    // The file stays held until the user has dismissed the box, then the destructor closes it.
    error_box.ShowError(std::string(kTextFileSizeTooBig));
    return -1;
  }

  const auto length = static_cast<std::size_t>(*size);
  const std::optional<std::size_t> got = file.Read(ImageBuffer().data(), length);
  // The file was only read, so an error on closing loses nothing and does not fail the load.
  file.Close();
  if (!got || *got != length) {
    return -1;
  }
  return static_cast<std::int32_t>(length);
}

}  // namespace zq::image
