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

std::span<const std::uint8_t> SecondStageImage() { return target::kSecondStage; }

std::uint32_t SecondStageAddress() { return target::kSecondStageAddress; }

}  // namespace zq::link
