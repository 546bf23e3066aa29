#include "link/extended.h"

#include <algorithm>
#include <cmath>

namespace zq::link {
namespace {

constexpr int kClockSelects = 4;
constexpr int kBrrValues = 256;

double BitCycles(RateSetting s) { return 32.0 * static_cast<double>(1 << (2 * s.clock_select)) * (s.brr + 1); }

// Crystal frequencies that boards of this chip commonly run at (Hz): whole and half megahertz and
// the frequencies that divide down to the standard bit rates exactly.
constexpr double kCommonClocks[] = {2000000,  2457600,  3000000,  3686400,  4000000,  4915200,  5000000,
                                    6000000,  6144000,  7372800,  8000000,  9830400,  10000000, 11059200,
                                    12000000, 12288000, 14745600, 16000000, 18000000, 18432000, 19660800,
                                    20000000, 22118400, 24000000, 24576000, 25000000};

// Whether a boot program that rounds to the nearest BRR would choose `setting` for `rate` at
// `clock_hz`.
bool GivesSetting(double clock_hz, int rate, RateSetting setting) {
  const double divisor = 32.0 * static_cast<double>(1 << (2 * setting.clock_select)) * rate;
  return std::lround(clock_hz / divisor) - 1 == setting.brr;
}

}  // namespace

Frame MakeFrame(std::uint8_t command, const std::vector<std::uint8_t>& data) {
  Frame frame{};
  frame[0] = command;
  frame[1] = static_cast<std::uint8_t>(frame.size());
  std::copy_n(data.begin(), std::min(data.size(), frame.size() - 2), frame.begin() + 2);
  return frame;
}

std::array<std::uint8_t, 4> BigEndian32(std::uint32_t value) {
  return {static_cast<std::uint8_t>(value >> 24), static_cast<std::uint8_t>(value >> 16),
          static_cast<std::uint8_t>(value >> 8), static_cast<std::uint8_t>(value)};
}

std::uint16_t Crc16(const std::uint8_t* data, std::size_t n) {
  std::uint16_t crc = 0xFFFF;
  for (std::size_t i = 0; i < n; ++i) {
    crc = static_cast<std::uint16_t>(crc ^ (data[i] << 8));
    for (int bit = 0; bit < 8; ++bit) {
      crc = static_cast<std::uint16_t>((crc & 0x8000) ? (crc << 1) ^ 0x1021 : crc << 1);
    }
  }
  return crc;
}

double RateOf(double clock_hz, RateSetting setting) { return clock_hz / BitCycles(setting); }

double ClockFromSetting(int handshake_rate, RateSetting setting) {
  const double estimate = static_cast<double>(handshake_rate) * BitCycles(setting);
  double best = estimate;
  double best_distance = -1;
  for (const double clock : kCommonClocks) {
    if (!GivesSetting(clock, handshake_rate, setting)) continue;
    const double distance = std::fabs(clock - estimate);
    if (best_distance < 0 || distance < best_distance) {
      best = clock;
      best_distance = distance;
    }
  }
  return best;
}

std::optional<RateSetting> SettingFor(double clock_hz, int rate) {
  std::optional<RateSetting> best;
  double best_error = kRateTolerance;
  for (int n = 0; n < kClockSelects; ++n) {
    for (int brr = 0; brr < kBrrValues; ++brr) {
      const RateSetting s{static_cast<std::uint8_t>(n), static_cast<std::uint8_t>(brr)};
      const double error = std::fabs(RateOf(clock_hz, s) / rate - 1.0);
      if (error <= best_error) {
        best_error = error;
        best = s;
      }
    }
  }
  return best;
}

std::vector<int> NearestRates(double clock_hz, int rate) {
  double below = 0, above = 0;
  for (int n = 0; n < kClockSelects; ++n) {
    for (int brr = 0; brr < kBrrValues; ++brr) {
      const double r = RateOf(clock_hz, {static_cast<std::uint8_t>(n), static_cast<std::uint8_t>(brr)});
      if (r <= rate && r > below) below = r;
      if (r >= rate && (above == 0 || r < above)) above = r;
    }
  }
  std::vector<int> rates;
  if (below > 0) rates.push_back(static_cast<int>(std::lround(below)));
  if (above > 0) rates.push_back(static_cast<int>(std::lround(above)));
  return rates;
}

}  // namespace zq::link
