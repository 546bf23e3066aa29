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

namespace {
// Stand-in for the second stage until the target side has built it.
const std::array<std::uint8_t, 640> kPendingSecondStage = [] {
  std::array<std::uint8_t, 640> code{};
  for (std::size_t i = 0; i < code.size(); ++i) code[i] = static_cast<std::uint8_t>(i * 13 + 7);
  return code;
}();
}  // namespace

std::span<const std::uint8_t> SecondStageImage() { return kPendingSecondStage; }

std::uint32_t SecondStageAddress() { return 0xFFEF20; }

}  // namespace zq::link
