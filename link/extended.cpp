// The extended writer program's commands as the host builds and reads them (the frames of
// target/writer.s), the arithmetic around them, and the exchanges that use them: the bit-rate
// change, the blank-skipping contents transfer and the verify.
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

namespace steps {
namespace {

// Time the writer gets to switch its channel after answering a bit-rate change (its own switch
// takes about 1 ms at 16 MHz); a byte in this time answers nothing and means the switch failed.
constexpr int kRateSwitchWaitMs = 10;
// Bytes per checksum range, and how many bytes its answer has ('G' and the CRC, high byte first).
// The CRC-16 with the polynomial 0x1021 sees every error of up to three bits only in messages of at
// most 32,751 bits: its polynomial divides x^32767 + 1, so two flipped bits 32,767 bits apart (as in
// a 4 KiB range) cancel. 2 KiB (16,384 bits) keeps every range well inside that bound.
constexpr std::int32_t kVerifyRange = 2048;
constexpr std::size_t kChecksumAnswerSize = 3;

void SendFrame(PortHandle port, const Frame& frame) { SendBytes(port, frame.data(), frame.size()); }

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

bool IsBlank(std::span<const std::uint8_t> block) {
  return std::all_of(block.begin(), block.end(), [](std::uint8_t b) { return b == 0xFF; });
}

// Blocks of 32 bytes 0xFF are not sent (the boot program has erased the flash memory), and the
// block after a gap is preceded by a set-address frame. Each frame goes out in one write: at the
// extended writer's high rates the time between three writes would leave the line idle for several
// byte times in every frame.
class SkippingWriter final : public BlockWriter {
 public:
  bool Sends(std::span<const std::uint8_t> block) const override { return !IsBlank(block); }
  StepOutcome Write(Context& c, std::int32_t offset, std::int32_t next_address, bool& look_early) const override {
    if (next_address != offset) {
      const auto address = BigEndian32(static_cast<std::uint32_t>(offset));
      SendFrame(c.port, MakeFrame(kSetAddressCommand, {address.begin(), address.end()}));
      StepOutcome outcome = FrameAnswer(c, look_early);
      if (!outcome.ok()) return outcome;
    }
    const std::uint8_t* block = c.image.data() + offset;
    SendFrame(c.port, MakeFrame(kWriteCommand, {block, block + kBlockSize}));
    return FrameAnswer(c, look_early);
  }
};

// The writer's report of its channel setting: 'G', SMR1, BRR1.
std::optional<RateSetting> RateReport(PortHandle port) {
  SendFrame(port, MakeFrame(kRateCommand, {0}));
  std::uint8_t answer[3] = {};
  if (ReceiveAnswer(port, answer, 3) != 3) return std::nullopt;
  return RateSetting{static_cast<std::uint8_t>(answer[1] & 0x03), answer[2]};
}

// The CRC the writer reads back from `length` bytes of flash at `address`, or the failure.
std::optional<std::uint16_t> FlashCrc(PortHandle port, std::int32_t address, std::int32_t length, StepOutcome& failed) {
  // The range as two big-endian words, start address then length.
  const auto a = BigEndian32(static_cast<std::uint32_t>(address));
  const auto n = BigEndian32(static_cast<std::uint32_t>(length));
  std::vector<std::uint8_t> data(a.begin(), a.end());
  data.insert(data.end(), n.begin(), n.end());
  SendFrame(port, MakeFrame(kChecksumCommand, data));
  std::uint8_t answer[kChecksumAnswerSize] = {};
  const std::size_t got = ReceiveAnswer(port, answer, kChecksumAnswerSize);
  if (got == 0 || (got < kChecksumAnswerSize && answer[0] == kWriterReady)) {
    failed = Failure(std::string(text::kVerifyTimeout));
    return std::nullopt;
  }
  if (answer[0] != kWriterReady) {
    failed = {StepResult::kFailed, text::VerifyCode(answer[0]), answer[0]};
    return std::nullopt;
  }
  return static_cast<std::uint16_t>((answer[1] << 8) | answer[2]);
}

}  // namespace

const BlockWriter& BlankSkippingBlockWriter() {
  static const SkippingWriter writer;
  return writer;
}

StepPlan BlankSkippingPlan(std::span<const std::uint8_t> image, std::int32_t length) {
  StepPlan plan;
  std::int32_t next_address = 0;
  for (std::int32_t offset = 0; offset + kBlockSize <= length; offset += kBlockSize) {
    if (IsBlank(image.subspan(static_cast<std::size_t>(offset), kBlockSize))) continue;
    if (next_address != offset) plan.line_bytes += kFrameLength;
    plan.line_bytes += kFrameLength;
    plan.image_bytes += kBlockSize;
    next_address = offset + kBlockSize;
  }
  return plan;
}

std::int64_t VerifyFrames(std::int32_t length) { return (length + kVerifyRange - 1) / kVerifyRange; }

StepOutcome ChangeRate(Context& c, int rate, double& board_rate) {
  const std::optional<RateSetting> handshake = RateReport(c.port);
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

StepOutcome Verify(Context& c, std::int32_t send_length) {
  const std::uint8_t* image = c.image.data();
  const std::int32_t length = BoundedSendLength(send_length, c.image.size());
  std::vector<std::pair<std::uint32_t, std::uint32_t>> differing;
  StepOutcome failed;
  for (std::int32_t range = 0; range < length; range += kVerifyRange) {
    if (c.observer.CancelRequested()) return Failure(std::string(text::kContentsCanceled), StepResult::kCanceled);
    const std::int32_t size = std::min(kVerifyRange, length - range);
    const std::optional<std::uint16_t> crc = FlashCrc(c.port, range, size, failed);
    if (!crc) return failed;
    if (*crc != Crc16(image + range, static_cast<std::size_t>(size))) {
      // Block by block, so that the message names the blocks that differ.
      for (std::int32_t block = range; block < range + size; block += kBlockSize) {
        const std::optional<std::uint16_t> one = FlashCrc(c.port, block, kBlockSize, failed);
        if (!one) return failed;
        if (*one == Crc16(image + block, kBlockSize)) continue;
        const auto first = static_cast<std::uint32_t>(block);
        if (!differing.empty() && differing.back().second + 1 == first) {
          differing.back().second = first + kBlockSize - 1;
        } else {
          differing.emplace_back(first, first + kBlockSize - 1);
        }
      }
    }
    c.observer.ProcessMessages();
  }
  if (!differing.empty()) return Failure(text::VerifyMismatch(differing), StepResult::kMismatch);
  return Ok();
}

}  // namespace steps
}  // namespace zq::link
