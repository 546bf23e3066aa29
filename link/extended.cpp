// The extended writer program's commands as the host builds and reads them, the arithmetic around
// them, and the first stage's bit-rate change (link/bulk.cpp: the second stage's download, its bulk
// contents transfer and its verify).
#include "link/extended.h"

#include <algorithm>
#include <cmath>
#include <string>
#include <utility>

#include "link/messages.h"
#include "link/phases.h"
#include "link/steps.h"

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

std::vector<std::uint8_t> Fields(std::initializer_list<Field> fields) {
  std::vector<std::uint8_t> data;
  for (const Field& f : fields) {
    for (int i = f.bytes - 1; i >= 0; --i) data.push_back(static_cast<std::uint8_t>(f.value >> (8 * i)));
  }
  return data;
}

std::uint32_t Crc32(const std::uint8_t* data, std::size_t n) {
  std::uint32_t crc = 0xFFFFFFFF;
  for (std::size_t i = 0; i < n; ++i) {
    crc ^= data[i];
    for (int bit = 0; bit < 8; ++bit) crc = (crc & 1) ? (crc >> 1) ^ 0xEDB88320 : crc >> 1;
  }
  return crc ^ 0xFFFFFFFF;
}

std::uint16_t Crc16(const std::uint8_t* data, std::size_t n, std::uint16_t crc) {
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

namespace steps {
namespace {

// Time the writer gets to switch its channel after answering a bit-rate change: its own switch
// takes about 1 ms at 16 MHz from the moment the answer has left the board, which is when the host
// has it at the soonest. The wait leaves room for a board that runs behind the host's clock (a
// virtual board slowed down, or held back by a loaded machine, needed 4 ms and more for the same
// switch), and it is paid once a run. A byte in this time answers nothing and means the switch failed.
constexpr int kRateSwitchWaitMs = 10;

// Up to `n` answer bytes: the first within the answer time-out, the others following it. Returns
// how many came.
std::size_t ReceiveAnswer(PortHandle port, std::uint8_t* out, std::size_t n) {
  for (std::size_t i = 0; i < n; ++i) {
    const std::optional<std::uint8_t> b = ReceiveByte(port);
    if (!b) return i;
    out[i] = *b;
    if (i == 0 && *b != kWriterReady) return 1;  // an error code: nothing follows it
  }
  return n;
}

// The writer's report of its channel setting at the new rate: 'G', SMR1, BRR1.
std::optional<RateSetting> RateReport(PortHandle port) {
  SendFrame(port, MakeFrame(kRateCommand, {0}));
  std::uint8_t answer[3] = {};
  if (ReceiveAnswer(port, answer, 3) != 3) return std::nullopt;
  return RateSetting{static_cast<std::uint8_t>(answer[1] & 0x03), answer[2]};
}

}  // namespace

void SendFrame(PortHandle port, const Frame& frame) { SendBytes(port, frame.data(), frame.size()); }

std::optional<RateSetting> TakeBootSetting(Context& c) {
  std::uint8_t setting[2] = {};
  for (std::uint8_t& b : setting) {
    const std::optional<std::uint8_t> byte = ReceiveByte(c.port);
    if (!byte) return std::nullopt;
    b = *byte;
  }
  return RateSetting{static_cast<std::uint8_t>(setting[0] & 0x03), setting[1]};
}

StepOutcome ChangeRate(Context& c, int rate, double& board_rate) {
  const std::optional<RateSetting> handshake = TakeBootSetting(c);
  if (!handshake) return Failure(std::string(text::kBlockTimeout));
  const double clock = ClockFromSetting(kHandshakeBitRate, *handshake);
  const std::optional<RateSetting> setting = SettingFor(clock, rate);
  if (!setting) return Failure(text::RateRefused(rate, clock, NearestRates(clock, rate)));
  // Whether the port can take the rate is tried while the line is quiet, before the board changes.
  const bool port_can = SetPortBitRate(c.port, rate);
  SetPortBitRate(c.port, kHandshakeBitRate);
  if (!port_can) return Failure(text::RatePortCannot(rate));

  SendFrame(c.port, MakeFrame(kRateCommand, {1, setting->clock_select, setting->brr}));
  const std::optional<std::uint8_t> answer = ReceiveByte(c.port);
  if (!answer) return Failure(std::string(text::kBlockTimeout));
  if (*answer != kWriterReady) return BlockCodeFailure(*answer);
  if (!SetPortBitRate(c.port, rate)) return Failure(text::RatePortCannot(rate));
  // A byte while the writer switches answers nothing: the switch did not happen as asked.
  if (const std::optional<std::uint8_t> stray = ReceiveWaitingByte(c.port, kRateSwitchWaitMs)) {
    c.observer.StrayByte(Step::kRateChange, *stray);
    return Failure(text::RateNoAnswer(rate));
  }
  const std::optional<RateSetting> now = RateReport(c.port);
  if (!now || now->clock_select != setting->clock_select || now->brr != setting->brr) {
    return Failure(text::RateNoAnswer(rate));
  }
  board_rate = RateOf(clock, *setting);
  return Ok();
}

}  // namespace steps
}  // namespace zq::link
