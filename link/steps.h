#pragma once
// The steps of a run, one function each, on an open and configured port (inside link/: the Run and
// the phase functions call them). A step never shows anything and never closes the port: it tells
// the observer what happens and returns its outcome, and its caller reports a failure and closes.
//
// phases.cpp: the exchanges of the boot program and of the default writer program (handshake,
// loader, contents). extended.cpp: the first stage's bit-rate change. bulk.cpp: the second stage's
// download, its bulk contents transfer and its CRC-32 verify.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "link/extended.h"
#include "link/loader.h"
#include "link/phases.h"
#include "link/port.h"
#include "link/run.h"

namespace zq::link::steps {

struct Context {
  PortHandle port;
  RunObserver& observer;
  std::span<const std::uint8_t> image;
};

StepOutcome Ok();
StepOutcome Failure(std::string message, StepResult result = StepResult::kFailed);
// "Flash Programming Error (Code=x)" for the board's answer byte x, which the outcome also carries.
StepOutcome BlockCodeFailure(std::uint8_t answer);

// A send length brought into 0..image size as a multiple of the block size.
std::int32_t BoundedSendLength(std::int32_t send_length, std::size_t image_size);

StepOutcome Handshake(Context& c);
// The size and the loader bytes with their echoes, then the erase report, 'A' and 'G'. Up to
// `window` loader bytes are on their way ahead of the echo checked next (1: one byte, one echo).
StepOutcome Loader(Context& c, const LoaderBytes& loader, std::size_t window = 1);

// A byte already waiting before a frame goes out answers nothing this run has asked (a doubled or a
// late answer): it is told to the observer as a stray byte of `step`.
std::optional<std::uint8_t> StrayBefore(Context& c, Step step);

// How the answer to a frame is awaited: a frame of `frame_bytes` on the line, answered once the
// board has programmed it, which takes up to `worst_ms` and usually no more than `usual_ms`.
struct FrameTiming {
  int frame_bytes = kFrameLength;
  int usual_ms = kFewPulsesMs;
  int worst_ms = kWorstProgrammingMs;
};
// The answer byte to the frame just written, or the failure (no answer, an extra one). With
// `look_early` it first looks for a byte that came while the frame was still on its way (an earlier
// frame's answer doubled); see phases.cpp.
StepOutcome TakeFrameAnswer(Context& c, bool& look_early, const FrameTiming& timing, std::uint8_t& answer);
// The answer to a 'W' frame: 'G', or the failure.
StepOutcome FrameAnswer(Context& c, bool& look_early);
// After the last frame: fails when a byte other than the writer's time-out code follows within
// `wait_ms` (an answer more than frames sent).
StepOutcome NoLateAnswer(Context& c, int wait_ms);
// The default writer's contents transfer: every block in its 'W' frame.
StepOutcome Contents(Context& c, std::int32_t send_length);

// extended.cpp.
void SendFrame(PortHandle port, const Frame& frame);
// The first stage's channel setting (SMR1, BRR1: what the boot program set for the handshake rate),
// which it sends after its 'A' 'G'; none when a byte of it does not come.
std::optional<RateSetting> TakeBootSetting(Context& c);
// `board_rate`, when the change succeeds, is the rate the board makes.
StepOutcome ChangeRate(Context& c, int rate, double& board_rate);

// bulk.cpp.
// The first stage's download of the second stage, sent once more after an 'N'. Without a rate
// change before it, `setting_waiting`: the first stage's setting is taken first.
StepOutcome SecondStage(Context& c, bool setting_waiting);
// Bytes the download puts on the line when it is taken at once.
std::int64_t SecondStageLineBytes();
// One bulk frame: `length` image bytes from `offset`.
struct BulkFrame {
  std::int32_t offset = 0;
  std::int32_t length = 0;
  friend bool operator==(const BulkFrame&, const BulkFrame&) = default;
};
// The frames of up to `frame_bytes` that carry the blocks of image bytes 0 to `length` - 1 that are
// not blank (32 x 0xFF): two or more blank blocks in a row end a frame, a single one inside a run
// goes along in it.
std::vector<BulkFrame> BulkFrames(std::span<const std::uint8_t> image, std::int32_t length, std::int32_t frame_bytes);
// What the bulk contents transfer sends when every frame is taken at once.
StepPlan BulkPlan(std::span<const std::uint8_t> image, std::int32_t length, std::int32_t frame_bytes);
// The contents in bulk frames, each sent once more after an 'N'. Without `verify_follows` it ends
// by listening for an answer the board may still send.
StepOutcome BulkContents(Context& c, std::int32_t send_length, std::int32_t frame_bytes, bool verify_follows);
// The CRC-32 of the flash memory over the send length in pieces, each differing piece then block by
// block to name the blocks that differ.
StepOutcome Verify(Context& c, std::int32_t send_length);
// Bytes the verify sends when every piece is equal.
std::int64_t VerifyLineBytes();

}  // namespace zq::link::steps
