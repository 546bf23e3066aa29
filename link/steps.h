#pragma once
// The steps of a run, one function each, on an open and configured port (inside link/: the Run and
// the phase functions call them). A step never shows anything and never closes the port: it tells
// the observer what happens and returns its outcome, and its caller reports a failure and closes.
//
// phases.cpp: the exchanges of the boot program and of the default writer program (handshake,
// loader, contents). extended.cpp: the extended writer program's commands and their exchanges
// (bit-rate change, blank-skipping contents, verify).

#include <cstdint>
#include <optional>
#include <span>
#include <string>

#include "link/loader.h"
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
StepOutcome Loader(Context& c, const LoaderBytes& loader);

// How the contents transfer puts a block on the line: the default writer takes every block in its
// 'W' frame; the extended writer skips blank blocks and sets the address after a gap.
class BlockWriter {
 public:
  virtual ~BlockWriter() = default;
  // Whether the block at `offset` goes on the line at all.
  virtual bool Sends(std::span<const std::uint8_t> block) const = 0;
  // Writes the frames for the block at `offset`, where the writer would otherwise program
  // `next_address`, and takes each frame's answer with FrameAnswer.
  virtual StepOutcome Write(Context& c, std::int32_t offset, std::int32_t next_address, bool& look_early) const = 0;
};
// The answer to the frame just written: 'G', or the failure. With `look_early` it first looks for a
// byte that came while the frame was still on its way (an earlier frame's answer doubled); see
// phases.cpp.
StepOutcome FrameAnswer(Context& c, bool& look_early);
StepOutcome Contents(Context& c, std::int32_t send_length, const BlockWriter& writer);
const BlockWriter& DefaultBlockWriter();

// extended.cpp.
const BlockWriter& BlankSkippingBlockWriter();
// How many frames the blank-skipping contents transfer sends, and the image bytes in them.
StepPlan BlankSkippingPlan(std::span<const std::uint8_t> image, std::int32_t length);
// `board_rate`, when the change succeeds, is the rate the board makes.
StepOutcome ChangeRate(Context& c, int rate, double& board_rate);
StepOutcome Verify(Context& c, std::int32_t send_length);
// Frames the verify sends when every range is equal.
std::int64_t VerifyFrames(std::int32_t length);

}  // namespace zq::link::steps
