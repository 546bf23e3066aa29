#pragma once
// The phases of a programming run, in the order a run calls them on one open and configured port:
// the boot handshake, the loader transfer and the contents transfer of the default writer. Each
// runs one step of a run (link/run.h, which runs every step in order for the front ends, the
// extended writer's too) on a port handle with a RunUi, and returns 1 on success and -1 on failure
// or cancel; on any result but 1 it has already shown its one message through the RunUi and closed
// the port.

#include <cstddef>
#include <cstdint>

#include "image/image_buffer.h"
#include "link/extended.h"
#include "link/loader.h"
#include "link/port.h"
#include "link/run_ui.h"

namespace zq::link {

// Bytes and answers of the exchanges, in the order they pass on the line.
inline constexpr int kBitRateRunLength = 11;        // 0x00 bytes that let the boot program find the rate
inline constexpr std::uint8_t kBitRateByte = 0x00;  // sent and answered
inline constexpr std::uint8_t kConfirmRequest = 0x55;
inline constexpr std::uint8_t kConfirmAnswer = 0xAA;
inline constexpr std::uint8_t kEraseAck = 0xAA;                // the boot program has erased the flash memory
inline constexpr std::uint8_t kWriterStartA = 0x41;            // 'A', first byte of the started writer program
inline constexpr std::uint8_t kWriterReady = 0x47;             // 'G', writer ready / block programmed
inline constexpr std::uint8_t kWriterTimedOut = 0x54;          // 'T', no frame came within its wait
inline constexpr std::uint8_t kWriteCommand = 0x57;            // 'W'
inline constexpr std::uint8_t kFrameLength = 0x22;             // 34: command, length and 32 data bytes
inline constexpr std::int32_t kBlockSize = image::kBlockSize;  // data bytes in one command frame
// The longest the writer program takes to program one block before it answers: 402 program
// pulses, pulses 1 to 4 of 150 counts and the others of 500 (a count is 16 states), each in a pass
// that also latches the data, waits out setup and hold times and verifies 16 words: 3462 states
// besides the pulse. 4 x (3462 + 2400) + 398 x (3462 + 8000) = 4.59 million states, 287 ms at the
// board's 16 MHz clock; rounded up.
inline constexpr int kWorstProgrammingMs = 300;
// How much later than on the wire a USB serial adapter may hand over a byte it has received (its
// latency timer when the driver does not take the low-latency request).
inline constexpr int kAdapterLatencyMs = 20;
// Microseconds that `bytes` bytes take on the line at `rate` bit/s (10 bits a byte), rounded up.
constexpr int LineTimeUs(int bytes, int rate) { return static_cast<int>((bytes * 10LL * 1000000 + rate - 1) / rate); }
// Milliseconds of a frame of `frame_bytes` and its answer byte on the line, rounded up.
constexpr int FrameAndAnswerMs(int frame_bytes, int rate) { return (LineTimeUs(frame_bytes + 1, rate) + 999) / 1000; }
// Programming time of a block whose bits need a few pulses more than one (about 25 passes).
inline constexpr int kFewPulsesMs = 20;
// How long after taking the last block's answer the host listens for a byte that the board may
// still send: a frame (of `frame_bytes`) still on its way at `rate` and its answer, the writer's
// longest programming of it and an adapter's latency. The writer's own time-out code does not
// count: it comes once the writer has waited 2.06 s for a frame after its last answer (sooner on a
// simulated board run faster than real time), so it shows that every frame was answered.
constexpr int LateAnswerWaitMs(int rate, int frame_bytes = kFrameLength, int programming_ms = kWorstProgrammingMs) {
  return FrameAndAnswerMs(frame_bytes, rate) + programming_ms + kAdapterLatencyMs;
}
// How long after a byte that came too early to be a frame's answer the host listens for the frame's
// own answer: the frame at `rate` and its answer, its usual programming (a block that takes a few
// pulses) and an adapter's latency. Not the longest programming: a board run faster than real time
// answers early too, and while the host listens its writer waits for the next frame; the wait must
// end well before the writer's 2.06 s pass even at ten times real time, or the writer would give up
// on the run.
constexpr int ExtraAnswerWaitMs(int rate, int frame_bytes = kFrameLength, int programming_ms = kFewPulsesMs) {
  return FrameAndAnswerMs(frame_bytes, rate) + programming_ms + kAdapterLatencyMs;
}
// How soon after a frame was written a byte is too early to be its answer: half the frame's time on
// the line. The board answers a frame only once all of it has arrived; a doubled answer comes one
// byte time behind the answer it doubles, while the next frame is just starting.
constexpr int EarlyAnswerWindowUs(int rate, int frame_bytes = kFrameLength) {
  return LineTimeUs(frame_bytes, rate) / 2;
}
// How long the host waits for the answer to a frame of `frame_bytes` whose programming takes up to
// `worst_ms`: the port's answer time-out, or the frame, its answer, the programming and an adapter's
// latency when that is longer (a bulk frame of many blocks).
constexpr int AnswerWaitMs(int rate, int frame_bytes, int worst_ms) {
  const int needed = FrameAndAnswerMs(frame_bytes, rate) + worst_ms + kAdapterLatencyMs;
  return needed > kAnswerTimeoutMs ? needed : kAnswerTimeoutMs;
}

// Wakes the boot program: eleven 0x00 answered by 0x00, then 0x55 answered by 0xAA. Neither pumps
// messages nor looks at the cancel flag.
int BootHandshake(PortHandle port, RunUi& ui);

// Sends the size and the loader image with an echo of every byte, then takes the erase
// acknowledgement and the writer program's 'A' and 'G'. Tests the cancel flag and pumps once after
// each correctly echoed loader byte.
int SendLoader(PortHandle port, RunUi& ui);

// Sends image buffer bytes 0 to send_length - 1 in command frames of 32 data bytes, each answered
// 'G', keeping the progress text at the percentage sent in steps of ten. Tests the cancel flag
// before every block and once after the last. Nothing is sent between a frame and its answer, so a
// byte that answers nothing asked means that the line is out of step, and the phase fails with that
// byte as the code, never with success: a byte already waiting before a frame goes out; a byte that
// comes within EarlyAnswerWindowUs of a frame's write and is followed by a second one within
// ExtraAnswerWaitMs (without the second, the first was the frame's own answer from a board faster
// than the line, and the phase stops looking for early bytes in this run); a byte other than the
// writer's time-out code that follows the last answer within LateAnswerWaitMs. A send length outside 0..131072 or not a
// multiple of 32 is first brought into that range (raised to a multiple of 32, at most the whole image).
int SendContents(PortHandle port, std::int32_t send_length, RunUi& ui);

}  // namespace zq::link
