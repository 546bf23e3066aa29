#pragma once
// The loader image: the writer program for the ZQ5826's H8/300H, as the bytes that the host
// downloads into the chip through its boot program and sends unchanged.
//
// The bytes are generated from target/writer.s by target/build_loader.sh into
// target/loader_image_data.cpp, which is committed so that the host builds without the cross tools.

#include <array>
#include <cstddef>
#include <cstdint>

namespace zq::target {

// Size of the image that the host announces (high byte first) and sends.
inline constexpr std::size_t kLoaderImageSize = 0x300;
// The code occupies the start of the image; the rest, from this offset on, is 0xFF fill.
inline constexpr std::size_t kLoaderCodeLimit = 0x2D8;

// The writer program's code followed by 0xFF fill. Execution starts at offset 0.
extern const std::array<std::uint8_t, kLoaderImageSize> kLoaderImage;
// Bytes of code at the start of kLoaderImage (at most kLoaderCodeLimit).
extern const std::size_t kLoaderCodeSize;

// The extended writer: the same program assembled with EXTENDED defined (target/build_loader.sh
// --extended into target/extended_image_data.cpp). 'W', the start-up and the answer codes are
// those of kLoaderImage; it adds the bit-rate ('R'), set-address ('S') and checksum ('C')
// commands. Its code may fill the whole image.
extern const std::array<std::uint8_t, kLoaderImageSize> kExtendedImage;
extern const std::size_t kExtendedCodeSize;

}  // namespace zq::target
