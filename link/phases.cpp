// The boot handshake, the loader transfer and the flash contents transfer.
//
// Every exchange writes and then waits for exactly one answer byte before it writes again, so a
// fault stops the phase at the first exchange that is not answered as expected and nothing further
// goes on the line. Every way out with -1 shows exactly one message and then closes the port.
#include "link/phases.h"

#include <algorithm>
#include <string>
#include <string_view>

#include "image/image_buffer.h"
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

// Takes one answer and checks it: fails with `timeout` when none came, with `wrong` + the byte in
// hex + "]" when another byte came. Returns 1 when the expected byte came, else -1.
int Expect(PortHandle port, RunUi& ui, std::uint8_t expected, std::string_view timeout,
           std::string_view wrong) {
  const std::optional<std::uint8_t> answer = ReceiveByte(port);
  if (!answer) return Fail(port, ui, timeout);
  if (*answer != expected) return Fail(port, ui, text::WithByte(wrong, *answer));
  return 1;
}

// Sends one byte; true when the same byte came back as the answer.
bool Echoed(PortHandle port, std::uint8_t byte) {
  SendByte(port, byte);
  const std::optional<std::uint8_t> echo = ReceiveByte(port);
  return echo && *echo == byte;
}

// Brings a send length into 0..kImageSize as a multiple of the block size, so that every block lies
// inside the image buffer whatever the caller passes.
std::int32_t BoundedSendLength(std::int32_t send_length) {
  if (send_length <= 0) return 0;
  return image::SendLength(std::min(send_length, static_cast<std::int32_t>(image::kImageSize)));
}

}  // namespace

int BootHandshake(PortHandle port, RunUi& ui) {
  for (int i = 0; i < kBitRateRunLength; ++i) SendByte(port, kBitRateByte);
  if (Expect(port, ui, kBitRateByte, text::kHandshakeTimeout00, text::kHandshakeError00) < 0) return -1;
  SendByte(port, kConfirmRequest);
  return Expect(port, ui, kConfirmAnswer, text::kHandshakeTimeoutAA, text::kHandshakeErrorAA);
}

int SendLoader(PortHandle port, RunUi& ui) {
  const LoaderBytes& loader = LoaderImage();
  if (!Echoed(port, static_cast<std::uint8_t>(kLoaderSize >> 8))) return Fail(port, ui, text::kEchoSizeHigh);
  if (!Echoed(port, static_cast<std::uint8_t>(kLoaderSize & 0xFF))) return Fail(port, ui, text::kEchoSizeLow);
  for (std::size_t k = 0; k < loader.size(); ++k) {
    if (!Echoed(port, loader[k])) return Fail(port, ui, text::EchoLoaderByte(static_cast<int>(k)));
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
  const std::uint8_t* image = image::ImageBuffer().data();
  const std::int32_t length = BoundedSendLength(send_length);
  const std::int32_t step = length / 10;
  std::int32_t threshold = step;
  ui.SetProgressText(text::Progress(0));
  int percent = 10;
  ui.ShowProgress();
  std::int32_t offset = 0;
  while (offset < length && !ui.CancelRequested()) {
    // A byte waiting now answers nothing this run has asked: a doubled or a late answer.
    if (const std::optional<std::uint8_t> stray = ReceiveWaitingByte(port, 0)) {
      return Fail(port, ui, text::BlockCode(*stray));
    }
    SendByte(port, kWriteCommand);
    SendByte(port, kFrameLength);
    SendBytes(port, image + offset, kBlockSize);
    offset += kBlockSize;
    const std::optional<std::uint8_t> answer = ReceiveByte(port);
    if (!answer) return Fail(port, ui, text::kBlockTimeout);
    if (*answer != kWriterReady) return Fail(port, ui, text::BlockCode(*answer));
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
  // one, so the last block is not confirmed.
  if (length > 0) {
    if (const std::optional<std::uint8_t> stray = ReceiveWaitingByte(port, kStrayAnswerWaitMs)) {
      return Fail(port, ui, text::BlockCode(*stray));
    }
  }
  return 1;
}

}  // namespace zq::link
