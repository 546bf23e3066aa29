#include "link/loader.h"

#include "target/loader_image.h"

namespace zq::link {
namespace {

static_assert(target::kLoaderImageSize == kLoaderSize, "the writer program is not 768 bytes");

// Holds the writer program from its first use on, so that it is never sent unfilled.
LoaderBytes& Buffer() {
  static LoaderBytes buffer = target::kLoaderImage;
  return buffer;
}

}  // namespace

void FillLoaderImage() { Buffer() = target::kLoaderImage; }

const LoaderBytes& LoaderImage() { return Buffer(); }

const LoaderBytes& ExtendedLoaderImage() { return target::kExtendedImage; }

// Stand-in for the second stage until the target side has built it.
std::span<const std::uint8_t> SecondStageImage() {
  static const std::array<std::uint8_t, 640> code = [] {
    std::array<std::uint8_t, 640> bytes{};
    for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<std::uint8_t>(i * 13 + 7);
    return bytes;
  }();
  return code;
}

std::uint32_t SecondStageAddress() { return 0xFFEF20; }

}  // namespace zq::link
