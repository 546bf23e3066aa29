#pragma once
// The loader image as the host sends it: 768 bytes of the writer program, held in a host-side
// buffer that the loader transfer reads.

#include <array>
#include <cstddef>
#include <cstdint>

namespace zq::link {

inline constexpr std::size_t kLoaderSize = 768;  // 0x0300, sent as the size high byte first

using LoaderBytes = std::array<std::uint8_t, kLoaderSize>;

// Copies the writer program built into this host into the loader image buffer. The desktop program
// calls it at start-up; the buffer also holds the writer program before the first call, so a caller
// that never fills it still sends the right bytes.
void FillLoaderImage();

// The loader image buffer that the loader transfer sends.
const LoaderBytes& LoaderImage();

// The extended writer program (bit-rate change, set address, checksum), sent instead of the
// loader image when a run asks for those.
const LoaderBytes& ExtendedLoaderImage();

}  // namespace zq::link
