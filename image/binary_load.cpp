#include "image/binary_load.h"

#include <cstring>
#include <string>

#include "image/file_access.h"
#include "image/image_buffer.h"
#include "image/load_steps.h"

namespace zq::image {
namespace {

// The size check that both binary loads make before they read: a file larger than the image shows the
// message and fails. True when `size` bytes may be read.
bool SizeFits(std::uint64_t size, ErrorBox& error_box, const LoadOptions& options) {
  if (size <= kImageSize) {
    return true;
  }
  error_box.ShowError(std::string(kTextFileSizeTooBig));
  FailLoad(options, {LoadProblem::kTooBig, size, 0});
  return false;
}

}  // namespace

std::int32_t LoadBinaryFile(const std::string& path, ErrorBox& error_box) {
  return LoadBinaryFile(path, error_box, LoadOptions{});
}

std::int32_t LoadBinaryFile(const std::string& path, ErrorBox& error_box, const LoadOptions& options) {
  BeginLoad(options);

  InputFile file;
  const LoadProblem opened = file.OpenWaiting(path, FileShare::kNone, options.lock_wait, options.path_text);
  if (opened != LoadProblem::kNone) {
    return FailLoad(options, {opened, 0, 0});
  }
  // The size is a 64-bit value, so a file of 4 GiB and more is never mistaken for a small one.
  // Without a size there is no safe amount to read: the load fails.
  const std::optional<std::uint64_t> size = file.SizeFromEnd();
  if (!size) {
    return FailLoad(options, {LoadProblem::kReadError, 0, 0});
  }
  // Too big: the file stays held until the user has dismissed the box, then the destructor closes it.
  if (!SizeFits(*size, error_box, options)) {
    return -1;
  }

  const auto length = static_cast<std::size_t>(*size);
  const std::optional<std::size_t> got = file.Read(ImageBuffer().data(), length);
  // The file was only read, so an error on closing loses nothing and does not fail the load.
  file.Close();
  if (!got || *got != length) {
    return FailLoad(options, {LoadProblem::kReadError, 0, 0});
  }
  return static_cast<std::int32_t>(length);
}

std::int32_t LoadBinaryBytes(const std::uint8_t* bytes, std::size_t size, ErrorBox& error_box,
                             const LoadOptions& options) {
  BeginLoad(options);
  if (!SizeFits(size, error_box, options)) {
    return -1;
  }
  if (size > 0) {
    std::memcpy(ImageBuffer().data(), bytes, size);
  }
  return static_cast<std::int32_t>(size);
}

}  // namespace zq::image
