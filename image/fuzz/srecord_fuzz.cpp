// Fuzzes LoadSRecordFile with arbitrary file contents. Besides the sanitizers' checks it asserts
// that the result is -1 or an image length of 1 to 131072, that the message pump was called at most
// once per line, and that reading the file in tiny pieces gives the same result and image as reading
// it in one piece.

#include <fcntl.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "image/image_buffer.h"
#include "image/srecord_load.h"

namespace {

// The file that each input is written to; removed when the fuzzer exits normally. Never destroyed,
// so that the exit handler can still use it.
const std::string& InputPath() {
  static const std::string* const path = [] {
    const char* dir = std::getenv("TMPDIR");
    auto* made = new std::string(std::string(dir != nullptr && *dir != '\0' ? dir : "/tmp") + "/zq-srec-fuzz-XXXXXX");
    const int fd = ::mkstemp(made->data());
    if (fd < 0) {
      std::perror("mkstemp");
      std::abort();
    }
    ::close(fd);
    return made;
  }();
  static const bool removed_at_exit = std::atexit([] { ::unlink(InputPath().c_str()); }) == 0;
  (void)removed_at_exit;
  return *path;
}

void WriteInput(const std::uint8_t* data, std::size_t size) {
  const int fd = ::open(InputPath().c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC);
  if (fd < 0) {
    std::abort();
  }
  std::size_t done = 0;
  while (done < size) {
    const ssize_t n = ::write(fd, data + done, size - done);
    if (n <= 0) {
      std::abort();
    }
    done += static_cast<std::size_t>(n);
  }
  ::close(fd);
}

void Check(bool ok, const char* what) {
  if (!ok) {
    std::fprintf(stderr, "fuzz check failed: %s\n", what);
    std::abort();
  }
}

zq::image::ImageArray g_first_image;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  WriteInput(data, size);
  std::size_t line_feeds = 0;
  for (std::size_t i = 0; i < size; ++i) {
    line_feeds += data[i] == '\n' ? 1 : 0;
  }

  std::size_t pumps = 0;
  const std::int32_t length = zq::image::LoadSRecordFile(InputPath(), [&] { ++pumps; });
  Check(length == -1 || (length >= 1 && length <= static_cast<std::int32_t>(zq::image::kImageSize)),
        "image length out of range");
  Check(pumps <= line_feeds + 1, "message pump called more often than there are lines");
  g_first_image = zq::image::ImageBuffer();

  const std::size_t chunk = size > 0 ? 1 + data[0] % 5 : 1;
  std::size_t pumps_chunked = 0;
  const std::int32_t length_chunked =
      zq::image::LoadSRecordFile(InputPath(), [&] { ++pumps_chunked; }, chunk);
  Check(length_chunked == length, "result depends on how the file is read");
  Check(pumps_chunked == pumps, "message pump calls depend on how the file is read");
  Check(zq::image::ImageBuffer() == g_first_image, "image depends on how the file is read");
  return 0;
}
