// The boot handshake, the loader transfer and the flash contents transfer.
//
// Every exchange writes and then waits for exactly one answer byte before it writes again, so a
// fault stops the phase at the first exchange that is not answered as expected and nothing further
// goes on the line. Every way out with -1 shows exactly one message and then closes the port.
#include "link/phases.h"

#include <algorithm>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "image/image_buffer.h"
#include "link/extended.h"
#include "link/loader.h"
#include "link/messages.h"

namespace zq::link {
namespace {

void SendByte(PortHandle port, std::uint8_t byte) { SendBytes(port, &byte, 1); }

// Shows the message, closes the port once the user has dismissed it, and ends the phase.
int Fail(PortHandle port, RunUi& ui, std::string_view message) {
  ui.ShowError(std::string(message));
  ClosePort(port);
  return -1;
}

// After a one-byte exchange was answered with `wrong` instead of `expected`: when the expected byte
// follows at once, `wrong` came early, a doubled answer to an earlier exchange, and the run is told
// so before it fails. The answer of a byte exchange follows within a few byte times and an adapter's
// latency.
void TellIfEarly(PortHandle port, RunUi& ui, std::uint8_t wrong, std::uint8_t expected) {
  const int wait_ms = (LineTimeUs(3, PortBitRate(port)) + 999) / 1000 + kAdapterLatencyMs;
  const std::optional<std::uint8_t> next = ReceiveWaitingByte(port, wait_ms);
  if (next && *next == expected) ui.ExtraAnswer(wrong);
}

// Takes one answer and checks it: fails with `timeout` when none came, with `wrong` + the byte in
// hex + "]" when another byte came. Returns 1 when the expected byte came, else -1.
int Expect(PortHandle port, RunUi& ui, std::uint8_t expected, std::string_view timeout, std::string_view wrong) {
  const std::optional<std::uint8_t> answer = ReceiveByte(port);
  if (!answer) return Fail(port, ui, timeout);
  if (*answer != expected) {
    TellIfEarly(port, ui, *answer, expected);
    return Fail(port, ui, text::WithByte(wrong, *answer));
  }
  return 1;
}

// Sends one byte; true when the same byte came back as the answer.
bool Echoed(PortHandle port, RunUi& ui, std::uint8_t byte) {
  SendByte(port, byte);
  const std::optional<std::uint8_t> echo = ReceiveByte(port);
  if (echo && *echo != byte) TellIfEarly(port, ui, *echo, byte);
  return echo && *echo == byte;
}

// Brings a send length into 0..kImageSize as a multiple of the block size, so that every block lies
// inside the image buffer whatever the caller passes.
std::int32_t BoundedSendLength(std::int32_t send_length) {
  if (send_length <= 0) return 0;
  return image::SendLength(std::min(send_length, static_cast<std::int32_t>(image::kImageSize)));
}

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

bool IsBlank(const std::uint8_t* block) {
  return std::all_of(block, block + kBlockSize, [](std::uint8_t b) { return b == 0xFF; });
}

// The one-byte answer to a frame of the contents transfer: "" when it was 'G', else the message
// to fail with.
std::string BlockAnswer(PortHandle port) {
  const std::optional<std::uint8_t> answer = ReceiveByte(port);
  if (!answer) return std::string(text::kBlockTimeout);
  if (*answer != kWriterReady) return text::BlockCode(*answer);
  return {};
}

// The answer to the frame just written, like BlockAnswer, with a look for an extra answer first.
// A byte that comes while the frame is still on its way cannot be its answer on a line that runs
// at its rate: it is an earlier frame's, and this frame's own answer follows it. When no second
// byte follows, the first was this frame's answer after all, from a board that answers faster than
// the line carries a frame (a simulator run unpaced); its answers cannot be told by their time, so
// `look_early` turns off for the rest of the run and the look before each frame remains.
std::string FrameAnswer(PortHandle port, RunUi& ui, bool& look_early) {
  if (look_early) {
    const int rate = PortBitRate(port);
    if (const std::optional<std::uint8_t> early = ReceiveSoonAfterSendByte(port, EarlyAnswerWindowUs(rate))) {
      if (ReceiveWaitingByte(port, ExtraAnswerWaitMs(rate))) {
        ui.ExtraAnswer(*early);
        return text::BlockCode(*early);
      }
      look_early = false;
      return *early == kWriterReady ? std::string() : text::BlockCode(*early);
    }
  }
  return BlockAnswer(port);
}

int Contents(PortHandle port, std::int32_t send_length, RunUi& ui, bool skip_blank) {
  const std::uint8_t* image = image::ImageBuffer().data();
  const std::int32_t length = BoundedSendLength(send_length);
  const std::int32_t step = length / 10;
  std::int32_t threshold = step;
  ui.SetProgressText(text::Progress(0));
  int percent = 10;
  ui.ShowProgress();
  std::int32_t offset = 0;
  std::int32_t next_address = 0;  // where the writer programs the next 'W'
  bool look_early = true;
  while (offset < length && !ui.CancelRequested()) {
    // A byte waiting now answers nothing this run has asked: a doubled or a late answer.
    if (const std::optional<std::uint8_t> stray = ReceiveWaitingByte(port, 0)) {
      ui.ExtraAnswer(*stray);
      return Fail(port, ui, text::BlockCode(*stray));
    }
    if (!skip_blank || !IsBlank(image + offset)) {
      if (next_address != offset) {
        const auto address = BigEndian32(static_cast<std::uint32_t>(offset));
        SendFrame(port, MakeFrame(kSetAddressCommand, {address.begin(), address.end()}));
        const std::string failed = FrameAnswer(port, ui, look_early);
        if (!failed.empty()) return Fail(port, ui, failed);
      }
      if (skip_blank) {
        // The extended writer's frame goes out in one write: at its high rates the time between
        // three writes would leave the line idle for several byte times in every frame.
        SendFrame(port, MakeFrame(kWriteCommand, {image + offset, image + offset + kBlockSize}));
      } else {
        SendByte(port, kWriteCommand);
        SendByte(port, kFrameLength);
        SendBytes(port, image + offset, kBlockSize);
      }
      const std::string failed = FrameAnswer(port, ui, look_early);
      if (!failed.empty()) return Fail(port, ui, failed);
      next_address = offset + kBlockSize;
    }
    offset += kBlockSize;
    if (offset > threshold) {
      ui.SetProgressText(text::Progress(percent));
      percent += 10;
      threshold += step;
    }
    ui.ProcessMessages();
  }
  if (ui.CancelRequested()) {
    ui.HideProgress();
    return Fail(port, ui, text::kContentsCanceled);
  }
  // One answer more than frames sent: the answer taken for the last block belonged to an earlier
  // one, so the last block is not confirmed. Its own answer comes at the latest once the frame has
  // arrived and the writer has programmed it. The writer's time-out code instead says that it has
  // answered every frame and waited for another.
  if (length > 0) {
    const std::optional<std::uint8_t> stray = ReceiveWaitingByte(port, LateAnswerWaitMs(PortBitRate(port)));
    if (stray && *stray != kWriterTimedOut) {
      ui.ExtraAnswer(*stray);
      return Fail(port, ui, text::BlockCode(*stray));
    }
  }
  return 1;
}

// The writer's report of its channel setting: 'G', SMR1, BRR1.
std::optional<RateSetting> RateReport(PortHandle port) {
  SendFrame(port, MakeFrame(kRateCommand, {0}));
  std::uint8_t answer[3] = {};
  if (ReceiveAnswer(port, answer, 3) != 3) return std::nullopt;
  return RateSetting{static_cast<std::uint8_t>(answer[1] & 0x03), answer[2]};
}

// The CRC the writer reads back from `length` bytes of flash at `address`, or the message to fail
// with.
std::optional<std::uint16_t> FlashCrc(PortHandle port, std::int32_t address, std::int32_t length, std::string& failed) {
  // The range as two big-endian words, start address then length.
  const auto a = static_cast<std::uint32_t>(address);
  const auto n = static_cast<std::uint32_t>(length);
  const std::vector<std::uint8_t> data = {static_cast<std::uint8_t>(a >> 24), static_cast<std::uint8_t>(a >> 16),
                                          static_cast<std::uint8_t>(a >> 8),  static_cast<std::uint8_t>(a),
                                          static_cast<std::uint8_t>(n >> 24), static_cast<std::uint8_t>(n >> 16),
                                          static_cast<std::uint8_t>(n >> 8),  static_cast<std::uint8_t>(n)};
  SendFrame(port, MakeFrame(kChecksumCommand, data));
  std::uint8_t answer[kChecksumAnswerSize] = {};
  const std::size_t got = ReceiveAnswer(port, answer, kChecksumAnswerSize);
  if (got == 0 || (got < kChecksumAnswerSize && answer[0] == kWriterReady)) {
    failed = std::string(text::kVerifyTimeout);
    return std::nullopt;
  }
  if (answer[0] != kWriterReady) {
    failed = text::VerifyCode(answer[0]);
    return std::nullopt;
  }
  return static_cast<std::uint16_t>((answer[1] << 8) | answer[2]);
}

}  // namespace

int BootHandshake(PortHandle port, RunUi& ui) {
  for (int i = 0; i < kBitRateRunLength; ++i) SendByte(port, kBitRateByte);
  if (Expect(port, ui, kBitRateByte, text::kHandshakeTimeout00, text::kHandshakeError00) < 0) return -1;
  SendByte(port, kConfirmRequest);
  return Expect(port, ui, kConfirmAnswer, text::kHandshakeTimeoutAA, text::kHandshakeErrorAA);
}

int SendLoader(PortHandle port, RunUi& ui) { return SendLoader(port, ui, LoaderImage()); }

int SendLoader(PortHandle port, RunUi& ui, const LoaderBytes& loader) {
  if (!Echoed(port, ui, static_cast<std::uint8_t>(kLoaderSize >> 8))) return Fail(port, ui, text::kEchoSizeHigh);
  if (!Echoed(port, ui, static_cast<std::uint8_t>(kLoaderSize & 0xFF))) return Fail(port, ui, text::kEchoSizeLow);
  for (std::size_t k = 0; k < loader.size(); ++k) {
    if (!Echoed(port, ui, loader[k])) return Fail(port, ui, text::EchoLoaderByte(static_cast<int>(k)));
    if (ui.CancelRequested()) {
      ui.HideProgress();
      return Fail(port, ui, text::kLoaderCanceled);
    }
    ui.ProcessMessages();
  }
  if (Expect(port, ui, kEraseAck, text::kEraseAckTimeout, text::kEraseAckInvalid) < 0) return -1;
  if (Expect(port, ui, kWriterStartA, text::kWriterATimeout, text::kWriterAInvalid) < 0) return -1;
  return Expect(port, ui, kWriterReady, text::kWriterGTimeout, text::kWriterGInvalid);
}

int SendContents(PortHandle port, std::int32_t send_length, RunUi& ui) {
  return Contents(port, send_length, ui, false);
}

int SendContentsSkippingBlank(PortHandle port, std::int32_t send_length, RunUi& ui) {
  return Contents(port, send_length, ui, true);
}

int ChangeBitRate(PortHandle port, int rate, RunUi& ui, double* board_rate) {
  const std::optional<RateSetting> handshake = RateReport(port);
  if (!handshake) return Fail(port, ui, text::kBlockTimeout);
  const double clock = ClockFromSetting(kHandshakeBitRate, *handshake);
  const std::optional<RateSetting> setting = SettingFor(clock, rate);
  if (!setting) return Fail(port, ui, text::RateRefused(rate, clock, NearestRates(clock, rate)));
  // Whether the port can take the rate is tried while the line is quiet, before the board changes.
  const bool port_can = SetPortBitRate(port, rate);
  SetPortBitRate(port, kHandshakeBitRate);
  if (!port_can) return Fail(port, ui, text::RatePortCannot(rate));

  SendFrame(port, MakeFrame(kRateCommand, {1, setting->clock_select, setting->brr}));
  const std::optional<std::uint8_t> answer = ReceiveByte(port);
  if (!answer) return Fail(port, ui, text::kBlockTimeout);
  if (*answer != kWriterReady) return Fail(port, ui, text::BlockCode(*answer));
  if (!SetPortBitRate(port, rate)) return Fail(port, ui, text::RatePortCannot(rate));
  if (ReceiveWaitingByte(port, kRateSwitchWaitMs)) return Fail(port, ui, text::RateNoAnswer(rate));
  const std::optional<RateSetting> now = RateReport(port);
  if (!now || now->clock_select != setting->clock_select || now->brr != setting->brr) {
    return Fail(port, ui, text::RateNoAnswer(rate));
  }
  if (board_rate != nullptr) *board_rate = RateOf(clock, *setting);
  return 1;
}

int VerifyContents(PortHandle port, std::int32_t send_length, RunUi& ui) {
  const std::uint8_t* image = image::ImageBuffer().data();
  const std::int32_t length = BoundedSendLength(send_length);
  std::vector<std::pair<std::uint32_t, std::uint32_t>> differing;
  std::string failed;
  for (std::int32_t range = 0; range < length; range += kVerifyRange) {
    if (ui.CancelRequested()) {
      ui.HideProgress();
      return Fail(port, ui, text::kContentsCanceled);
    }
    const std::int32_t size = std::min(kVerifyRange, length - range);
    const std::optional<std::uint16_t> crc = FlashCrc(port, range, size, failed);
    if (!crc) return Fail(port, ui, failed);
    if (*crc != Crc16(image + range, static_cast<std::size_t>(size))) {
      // Block by block, so that the message names the blocks that differ.
      for (std::int32_t block = range; block < range + size; block += kBlockSize) {
        const std::optional<std::uint16_t> one = FlashCrc(port, block, kBlockSize, failed);
        if (!one) return Fail(port, ui, failed);
        if (*one == Crc16(image + block, kBlockSize)) continue;
        const auto first = static_cast<std::uint32_t>(block);
        if (!differing.empty() && differing.back().second + 1 == first) {
          differing.back().second = first + kBlockSize - 1;
        } else {
          differing.emplace_back(first, first + kBlockSize - 1);
        }
      }
    }
    ui.ProcessMessages();
  }
  if (!differing.empty()) {
    Fail(port, ui, text::VerifyMismatch(differing));
    return kVerifyMismatch;
  }
  return 1;
}

}  // namespace zq::link
