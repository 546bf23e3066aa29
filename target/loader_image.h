#pragma once
// The loader image: the writer program for the ZQ5826's H8/300H, as the bytes that the host
// downloads into the chip through its boot program and sends unchanged.
//
// The bytes are generated from target/writer.s by target/build_loader.sh into
// target/loader_image_data.cpp, which is committed so that the host builds without the cross tools.

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

namespace zq::target {

// Size of the image that the host announces (high byte first) and sends.
inline constexpr std::size_t kLoaderImageSize = 0x300;
// The code occupies the start of the image; the rest, from this offset on, is 0xFF fill.
inline constexpr std::size_t kLoaderCodeLimit = 0x2D8;

// The writer program's code followed by 0xFF fill. Execution starts at offset 0.
extern const std::array<std::uint8_t, kLoaderImageSize> kLoaderImage;
// Bytes of code at the start of kLoaderImage (at most kLoaderCodeLimit).
extern const std::size_t kLoaderCodeSize;

// The extended writer's first stage: the same program assembled with EXTENDED defined
// (target/build_loader.sh --extended into target/extended_image_data.cpp). It starts like
// kLoaderImage ('A' 'G', then SMR1 and BRR1; the same frames and answer codes) but programs nothing: its commands are
// the bit-rate report and change ('R'), the download of the second stage ('D') and 'Z'. Its code
// may fill the whole image.
extern const std::array<std::uint8_t, kLoaderImageSize> kExtendedImage;
extern const std::size_t kExtendedCodeSize;

// The extended writer's second stage (target/second_stage.s, generated into
// target/second_stage_data.cpp by target/build_loader.sh --second-stage): its exact bytes, no
// fill. The first stage's 'D' command loads them at kSecondStageAddress and jumps there. It
// programs 'B' bulk frames of up to kMaxFrameBytes payload bytes and answers 'V' with the CRC-32
// of flash ranges.
extern const std::span<const std::uint8_t> kSecondStage;
// Where the second stage is linked and must be loaded (its area ends at 0xFFF2FF).
inline constexpr std::uint32_t kSecondStageAddress = 0xFFEF20;
// The largest payload of one 'B' frame: the second stage's frame buffer, 0xFFF300-0xFFFEFF.
inline constexpr std::size_t kMaxFrameBytes = 3072;

// The longest the second stage may take between the last byte of a 'B' frame of kMaxFrameBytes
// and its answer, in CPU states: every one of its 96 blocks needs all 402 pulses (the slowest
// block that still verifies). A block:
//   the pulses, 4 x 150 + 398 x 500 = 199,600 counts of 16 states            3,193,600 states
//   the rest of each of the 402 passes (the 32 latch writes, program setup
//   50, the holds 10 + 10, verify mode 4 + 4, 16 x (dummy write, wait 2, read,
//   D OR NOT V)), about 3,450 states a pass                                 ~1,387,000 states
//   measured on the simulated chip (WorstFrameTest)                          4,584,527 states
//   the longest gap between two of a frame's answer bytes (the block, its copy
//   from the frame buffer, its progress byte), measured                      4,599,620 states
// kWorstBlockStates rounds that up (290.6 ms at 16 MHz): the host waits that long for each of a
// frame's answer bytes. A frame is 96 of them: 446.4 million states, 27.9 s at 16 MHz (longer in
// proportion at a slower clock), plus the CRC check of the last bytes (a few microseconds).
inline constexpr std::uint64_t kWorstBlockStates = 4'650'000;
inline constexpr std::uint64_t kWorstFrameStates = 96 * kWorstBlockStates;

}  // namespace zq::target
