#pragma once
// The extended writer's commands as the host builds and reads them, and the arithmetic around them:
// the CRCs that guard its downloads and frames and that its verify answers, and the bit rates that
// the board's serial channel can make from its clock.
//
// The extended writer comes in two stages: the first (sent as the loader image) changes the bit
// rate and downloads the second; the second programs the flash memory from bulk frames and reads it
// back as CRC-32 values.

#include <array>
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <optional>
#include <vector>

namespace zq::link {

// Command bytes of the extended writer (each in a 34-byte frame like 'W').
// First stage:
inline constexpr std::uint8_t kRateCommand = 0x52;      // 'R': report (data 0 = 0) or change the bit rate
inline constexpr std::uint8_t kDownloadCommand = 0x44;  // 'D': address, length, CRC-16; the code follows
// Second stage:
inline constexpr std::uint8_t kBulkCommand = 0x42;   // 'B': address, count, NOT count, CRC-16; the bytes follow
inline constexpr std::uint8_t kCrc32Command = 0x56;  // 'V': address, length, piece size; CRC-32 per piece
// Answer to a parameter out of range (the writer halts).
inline constexpr std::uint8_t kParameterError = 0x50;  // 'P'
// Answer to a download or a bulk frame that arrived damaged: nothing was kept, send it again.
inline constexpr std::uint8_t kSendAgain = 0x4E;  // 'N'

// What the second stage sends for each block of a bulk frame once it is programmed (or left
// blank, or found programmed as asked): 0x80 + bits 11-5 of the block's address.
constexpr std::uint8_t ProgressByte(std::uint32_t address) {
  return static_cast<std::uint8_t>(0x80 | ((address >> 5) & 0x7F));
}

// Loader bytes the host sends ahead of their echoes when it sends the first stage.
inline constexpr std::size_t kLoaderWindow = 32;
// The most image bytes one bulk frame carries (the second stage's frame buffer: 96 blocks), the
// default frame size.
inline constexpr std::int32_t kMaxFrameBytes = 3072;
// Bytes per CRC-32 piece of the verify's first pass. CRC-32 sees every error of up to three bits in
// a piece of up to 91,607 bits; 8192 bytes are 65,536 bits.
inline constexpr std::int32_t kVerifyPiece = 8192;

// The ZQ5826 board's clock. A run works out the clock of the board it talks to from the boot
// program's setting (ClockFromSetting); before a run, the rates offered for the board are the ones
// that this clock makes (SettingFor), and the writer's timings are counted in its states.
inline constexpr double kBoardClockHz = 16000000.0;

// The rate at which the boot program measured the host, and from whose setting the host works out
// the board's clock.
inline constexpr int kHandshakeBitRate = 9600;
// How far the board's rate may be from the one asked for (as a fraction).
inline constexpr double kRateTolerance = 0.02;

// One 34-byte frame: command, length byte 0x22, the data bytes, zero-filled to 32.
using Frame = std::array<std::uint8_t, 34>;
Frame MakeFrame(std::uint8_t command, const std::vector<std::uint8_t>& data);
// Big-endian bytes of a 32-bit value.
std::array<std::uint8_t, 4> BigEndian32(std::uint32_t value);
// A frame's data bytes from big-endian fields of 4 or 2 bytes, in order.
struct Field {
  std::uint32_t value;
  int bytes;  // 4 or 2
};
std::vector<std::uint8_t> Fields(std::initializer_list<Field> fields);

// The CRC of the download and of the bulk frames: polynomial 0x1021, initial value 0xFFFF, most
// significant bit first, no final XOR. `crc` continues an earlier CRC over the bytes before.
std::uint16_t Crc16(const std::uint8_t* data, std::size_t n, std::uint16_t crc = 0xFFFF);
// The verify's CRC: the standard reflected CRC-32 (polynomial 0xEDB88320, initial value and final
// XOR 0xFFFFFFFF).
std::uint32_t Crc32(const std::uint8_t* data, std::size_t n);

// The serial channel's setting: clock select n (SMR bits 1-0) and bit rate register N. One bit
// lasts 32 * 4^n * (N + 1) clock cycles.
struct RateSetting {
  std::uint8_t clock_select = 0;
  std::uint8_t brr = 0;
};
double RateOf(double clock_hz, RateSetting setting);
// The board's clock, worked out from the setting the boot program chose for `handshake_rate`. The
// setting alone gives it only to within the rounding of BRR (about 1 % at 16 MHz), so the result
// is the common crystal frequency nearest to that estimate for which the same rate gives the same
// setting; when no common crystal does, the estimate itself.
double ClockFromSetting(int handshake_rate, RateSetting setting);
// The setting that comes closest to `rate`, if it is within kRateTolerance.
std::optional<RateSetting> SettingFor(double clock_hz, int rate);
// The rates the board makes nearest to `rate`: the closest below and the closest above (either may
// be missing), rounded to whole bit/s.
std::vector<int> NearestRates(double clock_hz, int rate);

}  // namespace zq::link
