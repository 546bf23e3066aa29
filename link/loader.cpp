#include "link/loader.h"

#include "target/loader_image.h"

namespace zq::link {
namespace {

static_assert(target::kLoaderImageSize == kLoaderSize, "the writer program is not 768 bytes");

// The loader image buffer, filled with the writer program by its first use (once, also when runs on
// several threads use it first together), so that it is never sent unfilled.
const LoaderBytes& Buffer() {
  static const LoaderBytes buffer = target::kLoaderImage;
  return buffer;
}

}  // namespace

void FillLoaderImage() { Buffer(); }

const LoaderBytes& LoaderImage() { return Buffer(); }

const LoaderBytes& ExtendedLoaderImage() { return target::kExtendedImage; }

std::span<const std::uint8_t> SecondStageImage() { return target::kSecondStage; }

std::uint32_t SecondStageAddress() { return target::kSecondStageAddress; }

}  // namespace zq::link
