// Fuzzes the binary load with arbitrary file contents, fed from memory: the result is the size for
// anything up to 131072 bytes, with the bytes at their addresses and 0xFF behind them, and -1 with
// exactly one "File Size too big!" box (reason kTooBig, the size reported) for anything larger.

#include <algorithm>
#include <cstring>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "image/binary_load.h"
#include "image/image_buffer.h"

namespace {

// The erased image, to compare with in one call rather than byte by byte.
const zq::image::ImageArray& Erased() {
  static const zq::image::ImageArray erased = [] {
    zq::image::ImageArray a;
    a.fill(0xFF);
    return a;
  }();
  return erased;
}

void Check(bool ok, const char* what) {
  if (!ok) {
    std::fprintf(stderr, "fuzz check failed: %s\n", what);
    std::abort();
  }
}

class CountingBox final : public zq::image::ErrorBox {
 public:
  void ShowError(const std::string& text) override {
    ++shown;
    right_text = text == zq::image::kTextFileSizeTooBig;
  }
  int shown = 0;
  bool right_text = false;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // The fuzzer's inputs stay small; the first byte also stretches the input past the image at times,
  // so that the too-big path is fuzzed with the same bytes.
  const std::size_t claimed = size > 0 && data[0] == 0xB1 ? zq::image::kImageSize + size : size;
  static std::vector<std::uint8_t> stretched;
  const std::uint8_t* bytes = data;
  if (claimed != size) {
    stretched.assign(claimed, 0x00);
    std::copy(data, data + size, stretched.begin());
    bytes = stretched.data();
  }

  zq::image::ImageBuffer().fill(0x00);  // left over from an earlier run: the load must erase it
  CountingBox box;
  zq::image::LoadReport report;
  zq::image::LoadOptions options;
  options.report = &report;
  const std::int32_t length = zq::image::LoadBinaryBytes(bytes, claimed, box, options);
  const auto& image = zq::image::ImageBuffer();
  if (claimed > zq::image::kImageSize) {
    Check(length == -1, "too big an input loaded");
    Check(box.shown == 1 && box.right_text, "too big an input without its one message");
    Check(report.problem == zq::image::LoadProblem::kTooBig && report.file_size == claimed,
          "too big an input without its reason");
    Check(image == Erased(), "image not erased after a failed load");
    return 0;
  }
  Check(length == static_cast<std::int32_t>(claimed), "image length is not the size");
  Check(box.shown == 0 && report.problem == zq::image::LoadProblem::kNone, "message or reason after success");
  Check(claimed == 0 || std::memcmp(bytes, image.data(), claimed) == 0, "bytes not at their addresses");
  Check(std::memcmp(image.data() + claimed, Erased().data(), image.size() - claimed) == 0,
        "bytes behind the file are not erased");
  return 0;
}
