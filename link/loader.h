#pragma once
// The loader image as the host sends it: 768 bytes of the writer program, held in a host-side
// buffer that the loader transfer reads.

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

namespace zq::link {

inline constexpr std::size_t kLoaderSize = 768;  // 0x0300, sent as the size high byte first

using LoaderBytes = std::array<std::uint8_t, kLoaderSize>;

// Fills the loader image buffer with the writer program built into this host, unless it is filled
// already. The desktop program calls it at start-up; the buffer is filled at its first use in any
// case (a caller that never calls this still sends the right bytes), and only once.
void FillLoaderImage();

// The loader image buffer that the loader transfer sends.
const LoaderBytes& LoaderImage();

// The extended writer program's first stage (bit-rate change, the second stage's download), sent
// instead of the loader image when a run asks for those.
const LoaderBytes& ExtendedLoaderImage();

// The extended writer's second stage (bulk frames, CRC-32 verify), which the first stage downloads
// to SecondStageAddress() and starts there.
std::span<const std::uint8_t> SecondStageImage();
std::uint32_t SecondStageAddress();

}  // namespace zq::link
