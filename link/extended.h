#pragma once
// The extended writer's commands as the host builds and reads them, and the arithmetic around them:
// the CRC that the checksum command answers, and the bit rates that the board's serial channel can
// make from its clock.

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

namespace zq::link {

// Command bytes of the extended writer (each in a 34-byte frame like 'W').
inline constexpr std::uint8_t kRateCommand = 0x52;        // 'R': report (data 0 = 0) or change the bit rate
inline constexpr std::uint8_t kSetAddressCommand = 0x53;  // 'S': next write address (data 0-3)
inline constexpr std::uint8_t kChecksumCommand = 0x43;    // 'C': CRC of data 0-3 .. + data 4-7 bytes
// Answer to a parameter out of range (the writer halts).
inline constexpr std::uint8_t kParameterError = 0x50;  // 'P'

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

// The checksum command's CRC: polynomial 0x1021, initial value 0xFFFF, most significant bit first,
// no final XOR.
std::uint16_t Crc16(const std::uint8_t* data, std::size_t n);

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
