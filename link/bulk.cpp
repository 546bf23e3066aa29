// The extended writer's second stage as the host drives it: its download through the first stage,
// the contents in bulk frames and the verify by CRC-32 pieces.
#include <algorithm>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "link/extended.h"
#include "link/loader.h"
#include "link/messages.h"
#include "link/phases.h"
#include "link/steps.h"
#include "target/loader_image.h"

namespace zq::link::steps {
namespace {

static_assert(kMaxFrameBytes == static_cast<std::int32_t>(target::kMaxFrameBytes),
              "the host's frames must fit the second stage's frame buffer");
// A block's worst programming as the second stage takes it (measured on the simulated chip, in states
// of the 16 MHz clock) stays within the bound the host waits for.
static_assert(target::kWorstBlockStates <= static_cast<std::uint64_t>(kWorstProgrammingMs) * 16000,
              "a block of a bulk frame may take longer to program than the host waits");

// How long the host waits for the next of a bulk frame's answer bytes: between two progress bytes
// the board programs one block, and an adapter may hold a byte back.
constexpr int NextAnswerWaitMs(int rate) { return FrameAndAnswerMs(1, rate) + kWorstProgrammingMs + kAdapterLatencyMs; }
// The first: the frame itself may still be on its way when the port has taken it. An 'N' comes
// sooner than a block's programming: after the line has been quiet for 10 ms, or 0.1 s after the
// last byte when one of the payload was lost.
constexpr int FirstAnswerWaitMs(int rate, int frame_bytes) {
  return FrameAndAnswerMs(frame_bytes, rate) + kWorstProgrammingMs + kAdapterLatencyMs;
}
// After a frame whose every progress byte came before its 'G', the board sends nothing more until
// the next frame: the host listens only for a doubled byte (two byte times and an adapter's latency).
constexpr int TrailingByteWaitMs(int rate) { return (LineTimeUs(2, rate) + 999) / 1000 + kAdapterLatencyMs; }
// Bytes of the first CRC-32 pass's pieces, and of the second pass inside a piece that differs.
constexpr std::int32_t kBlockPiece = kBlockSize;
constexpr int kCrcBytes = 4;

bool IsBlank(std::span<const std::uint8_t> image, std::int32_t offset) {
  const auto block = image.subspan(static_cast<std::size_t>(offset), kBlockSize);
  return std::all_of(block.begin(), block.end(), [](std::uint8_t b) { return b == 0xFF; });
}

// Writes one frame and the bytes that follow it in one write: at the high rates the time between
// two writes would leave the line idle.
void SendFrameWith(PortHandle port, const Frame& frame, const std::uint8_t* bytes, std::size_t n) {
  std::vector<std::uint8_t> out(frame.begin(), frame.end());
  out.insert(out.end(), bytes, bytes + n);
  SendBytes(port, out.data(), out.size());
}

Frame BulkHeader(std::int32_t offset, std::int32_t length, const std::uint8_t* payload) {
  std::vector<std::uint8_t> data =
      Fields({{static_cast<std::uint32_t>(offset), 4}, {static_cast<std::uint32_t>(length), 2}});
  const std::uint16_t crc =
      Crc16(payload, static_cast<std::size_t>(length), Crc16(data.data(), data.size()));  // address, count, bytes
  const std::vector<std::uint8_t> rest =
      Fields({{static_cast<std::uint16_t>(~static_cast<std::uint32_t>(length)), 2}, {crc, 2}});
  data.insert(data.end(), rest.begin(), rest.end());
  return MakeFrame(kBulkCommand, data);
}

// Takes a bulk frame's answers: a progress byte for each block in order, then 'G'; or, in place
// of a progress byte, the code that halted the board ('N' before the first: send it again).
// What the protocol can tell is recovered:
// - a progress byte lost on the way: the next one (or 'G') shows that the board went on;
// - 'G' lost after the last block's progress byte: nothing else can follow that;
// - a byte that fits nowhere (damaged on the way) followed by one that fits: the board went on;
//   followed by silence, it was the board's last word, a code;
// - nothing at all: the board's 'N' may have been lost, and `silent` says so (the frame may be sent
//   again: a block the board has already programmed it would refuse, never program twice).
// `answered_in_full` is false when a progress byte or the 'G' was missing.
StepOutcome TakeBulkAnswers(Context& c, bool& look_early, const BulkFrame& frame, std::uint8_t& answer, bool& silent,
                            bool& answered_in_full) {
  const int rate = PortBitRate(c.port);
  const int blocks = frame.length / kBlockSize;
  int next = 0;  // the block whose progress byte comes next
  // The block a progress byte tells of, from the next one on, or -1.
  const auto block_of = [&](std::uint8_t byte) {
    for (int j = next; j < blocks; ++j) {
      if (ProgressByte(static_cast<std::uint32_t>(frame.offset + j * kBlockSize)) == byte) return j;
    }
    return -1;
  };
  std::optional<std::uint8_t> byte;
  if (look_early) {
    // While the frame is still on its way, only a board faster than the line can answer it.
    byte = ReceiveSoonAfterSendByte(c.port, EarlyAnswerWindowUs(rate, kFrameLength + frame.length));
    if (byte && block_of(*byte) != 0 && *byte != kSendAgain) {
      c.observer.StrayByte(Step::kContents, *byte);
      return BlockCodeFailure(*byte);
    }
    if (byte) look_early = false;
  }
  if (!byte) byte = ReceiveWaitingByte(c.port, FirstAnswerWaitMs(rate, kFrameLength + frame.length));
  int unplaced = -1;  // the last byte that fitted nowhere, or -1
  for (;;) {
    if (!byte) {
      if (unplaced >= 0) {
        answer = static_cast<std::uint8_t>(unplaced);
        if (answer == kSendAgain && next == 0) return Ok();
        return BlockCodeFailure(answer);
      }
      if (next == blocks) {
        // Every block told: the board sends nothing but 'G' after the last one's progress byte.
        answer = kWriterReady;
        answered_in_full = false;
        return Ok();
      }
      silent = next == 0;
      return Failure(std::string(text::kBlockTimeout));
    }
    const int block = block_of(*byte);
    if (block >= 0) {
      next = block + 1;
      unplaced = -1;
    } else if (*byte == kWriterReady && next > 0) {
      answer = kWriterReady;
      answered_in_full = next == blocks;
      return Ok();
    } else {
      unplaced = *byte;
    }
    byte = ReceiveWaitingByte(c.port, NextAnswerWaitMs(rate));
  }
}

// How often a frame and the bytes that follow it are sent when the board answers 'N' (the bytes
// arrived damaged, nothing was kept): the first send and one more.
constexpr int kSendAttempts = 2;

// One exchange of the second stage's kind: a frame, the bytes that follow it and the board's answer,
// which 'N' asks to send again.
struct Exchange {
  Step step;
  // Takes the answer to the send just made into `answer`, or fails (no answer, an extra one); sets
  // `silent` when nothing came, so that the bytes may be sent again.
  std::function<StepOutcome(std::uint8_t& answer, bool& silent)> take_answer;
  // The failure for an answer byte other than 'G' and 'N', or for a byte that answers nothing asked.
  std::function<StepOutcome(std::uint8_t code)> code_failure;
  // The failure when every attempt was answered 'N'.
  std::function<StepOutcome()> damaged_every_time;
};

// Sends `frame` followed by `bytes` until the answer is 'G', up to kSendAttempts times while it is
// 'N' or nothing (an 'N' lost on the way). Before each send a byte already waiting fails the
// exchange: it answers nothing asked.
StepOutcome SendUntilKept(Context& c, const Frame& frame, std::span<const std::uint8_t> bytes, const Exchange& x) {
  for (int attempt = 0; attempt < kSendAttempts; ++attempt) {
    if (const std::optional<std::uint8_t> stray = StrayBefore(c, x.step)) return x.code_failure(*stray);
    SendFrameWith(c.port, frame, bytes.data(), bytes.size());
    std::uint8_t answer = 0;
    bool silent = false;
    StepOutcome outcome = x.take_answer(answer, silent);
    if (silent && attempt + 1 < kSendAttempts) continue;
    if (!outcome.ok() || answer == kWriterReady) return outcome;
    if (answer != kSendAgain) return x.code_failure(answer);
  }
  return x.damaged_every_time();
}

// Sends one bulk frame, once more after an 'N'.
StepOutcome SendBulkFrame(Context& c, const BulkFrame& frame, bool& look_early, bool& answered_in_full) {
  const std::span<const std::uint8_t> payload =
      c.image.subspan(static_cast<std::size_t>(frame.offset), static_cast<std::size_t>(frame.length));
  const Exchange exchange{
      Step::kContents,
      [&](std::uint8_t& answer, bool& silent) {
        return TakeBulkAnswers(c, look_early, frame, answer, silent, answered_in_full);
      },
      BlockCodeFailure,
      [&] {
        const auto first = static_cast<std::uint32_t>(frame.offset);
        return StepOutcome{StepResult::kFailed,
                           text::FrameTwice(first, first + static_cast<std::uint32_t>(frame.length) - 1), kSendAgain};
      }};
  return SendUntilKept(c, BulkHeader(frame.offset, frame.length, payload.data()), payload, exchange);
}

// The percentages of the contents sent, in steps of ten, each once.
class Percentages {
 public:
  Percentages(RunObserver& observer, std::int32_t length) : observer_(observer), length_(length) {
    observer_.Progress(Step::kContents, 0);
  }
  void Reached(std::int32_t done) {
    while (next_ <= 100 && static_cast<std::int64_t>(done) * 100 >= static_cast<std::int64_t>(length_) * next_) {
      observer_.Progress(Step::kContents, next_);
      next_ += 10;
    }
  }

 private:
  RunObserver& observer_;
  std::int32_t length_;
  int next_ = 10;
};

// The CRC-32 values the second stage answers for `length` bytes from `address` in pieces of
// `piece`, or the failure.
StepOutcome FlashCrcs(Context& c, std::int32_t address, std::int32_t length, std::int32_t piece,
                      std::vector<std::uint32_t>& crcs) {
  // A byte already waiting answers nothing asked: a bulk frame's answer out of step.
  if (const std::optional<std::uint8_t> stray = StrayBefore(c, Step::kVerify)) {
    return {StepResult::kFailed, text::VerifyCode(*stray), *stray};
  }
  SendFrame(c.port, MakeFrame(kCrc32Command, Fields({{static_cast<std::uint32_t>(address), 4},
                                                     {static_cast<std::uint32_t>(length), 4},
                                                     {static_cast<std::uint32_t>(piece), 4}})));
  const std::optional<std::uint8_t> answer = ReceiveByte(c.port);
  if (!answer) return Failure(std::string(text::kVerifyTimeout));
  if (*answer != kWriterReady) return {StepResult::kFailed, text::VerifyCode(*answer), *answer};
  crcs.clear();
  for (std::int32_t done = 0; done < length; done += piece) {
    std::uint32_t crc = 0;
    for (int i = 0; i < kCrcBytes; ++i) {
      const std::optional<std::uint8_t> b = ReceiveByte(c.port);
      if (!b) return Failure(std::string(text::kVerifyTimeout));
      crc = crc << 8 | *b;
    }
    crcs.push_back(crc);
    c.observer.ProcessMessages();
  }
  return Ok();
}

std::uint32_t ImageCrc(const Context& c, std::int32_t offset, std::int32_t length) {
  return Crc32(c.image.data() + offset, static_cast<std::size_t>(length));
}

}  // namespace

std::int64_t SecondStageLineBytes() { return kFrameLength + static_cast<std::int64_t>(SecondStageImage().size()); }

StepOutcome SecondStage(Context& c, bool setting_waiting) {
  if (setting_waiting && !TakeBootSetting(c)) return Failure(std::string(text::kSecondStageTimeout));
  const std::span<const std::uint8_t> code = SecondStageImage();
  const Frame header = MakeFrame(kDownloadCommand, Fields({{SecondStageAddress(), 4},
                                                           {static_cast<std::uint32_t>(code.size()), 2},
                                                           {Crc16(code.data(), code.size()), 2}}));
  const auto code_failure = [](std::uint8_t answer) {
    return StepOutcome{StepResult::kFailed, text::SecondStageCode(answer), answer};
  };
  const Exchange exchange{Step::kSecondStage,
                          [&](std::uint8_t& answer, bool& /*silent*/) {
                            const std::optional<std::uint8_t> byte = ReceiveByte(c.port);
                            if (!byte) return Failure(std::string(text::kSecondStageTimeout));
                            answer = *byte;
                            return Ok();
                          },
                          code_failure,
                          [] {
                            return StepOutcome{StepResult::kFailed, text::SecondStageTwice(), kSendAgain};
                          }};
  return SendUntilKept(c, header, code, exchange);
}

std::vector<BulkFrame> BulkFrames(std::span<const std::uint8_t> image, std::int32_t length, std::int32_t frame_bytes) {
  std::vector<BulkFrame> frames;
  std::int32_t offset = 0;
  while (offset < length) {
    if (IsBlank(image, offset)) {
      offset += kBlockSize;
      continue;
    }
    BulkFrame frame{offset, kBlockSize};
    for (;;) {
      const std::int32_t next = frame.offset + frame.length;
      if (next >= length || frame.length + kBlockSize > frame_bytes) break;
      if (!IsBlank(image, next)) {
        frame.length += kBlockSize;
        continue;
      }
      // One blank block goes along when the frame goes on after it; two or more end the frame.
      const std::int32_t after = next + kBlockSize;
      if (after >= length || IsBlank(image, after) || frame.length + 2 * kBlockSize > frame_bytes) break;
      frame.length += 2 * kBlockSize;
    }
    frames.push_back(frame);
    offset = frame.offset + frame.length;
  }
  return frames;
}

StepPlan BulkPlan(std::span<const std::uint8_t> image, std::int32_t length, std::int32_t frame_bytes) {
  StepPlan plan;
  for (const BulkFrame& frame : BulkFrames(image, length, frame_bytes)) {
    plan.line_bytes += kFrameLength + frame.length;
    plan.image_bytes += frame.length;
  }
  return plan;
}

StepOutcome BulkContents(Context& c, std::int32_t send_length, std::int32_t frame_bytes, bool verify_follows) {
  const std::int32_t length = BoundedSendLength(send_length, c.image.size());
  const std::vector<BulkFrame> frames = BulkFrames(c.image, length, frame_bytes);
  Percentages percentages(c.observer, length);
  bool look_early = true;
  bool answered_in_full = true;
  for (const BulkFrame& frame : frames) {
    if (c.observer.CancelRequested()) break;
    StepOutcome outcome = SendBulkFrame(c, frame, look_early, answered_in_full);
    if (!outcome.ok()) return outcome;
    percentages.Reached(frame.offset + frame.length);
    c.observer.ProcessMessages();
  }
  if (c.observer.CancelRequested()) return Failure(std::string(text::kContentsCanceled), StepResult::kCanceled);
  percentages.Reached(length);
  // With a verify to follow, its own exchange catches an answer out of step (see FlashCrcs).
  if (frames.empty() || verify_follows) return Ok();
  // The last frame was answered with its every block's progress byte and 'G': the board sends
  // nothing more until the next frame. Progress bytes missing before its 'G' may mean that the 'G'
  // was another byte damaged on the way, and the board still programs: its next byte would come
  // within one block's time, as would a 'G' that was missing.
  const int rate = PortBitRate(c.port);
  return NoLateAnswer(c, answered_in_full ? TrailingByteWaitMs(rate) : NextAnswerWaitMs(rate));
}

std::int64_t VerifyLineBytes() { return kFrameLength; }

StepOutcome Verify(Context& c, std::int32_t send_length) {
  const std::int32_t length = BoundedSendLength(send_length, c.image.size());
  if (length == 0) return Ok();
  if (c.observer.CancelRequested()) return Failure(std::string(text::kContentsCanceled), StepResult::kCanceled);
  std::vector<std::uint32_t> pieces;
  StepOutcome outcome = FlashCrcs(c, 0, length, kVerifyPiece, pieces);
  if (!outcome.ok()) return outcome;
  std::vector<std::pair<std::uint32_t, std::uint32_t>> differing;
  std::vector<std::uint32_t> blocks;
  for (std::size_t i = 0; i < pieces.size(); ++i) {
    const std::int32_t start = static_cast<std::int32_t>(i) * kVerifyPiece;
    const std::int32_t size = std::min(kVerifyPiece, length - start);
    if (pieces[i] == ImageCrc(c, start, size)) continue;
    if (c.observer.CancelRequested()) return Failure(std::string(text::kContentsCanceled), StepResult::kCanceled);
    // Block by block, so that the message names the blocks that differ.
    outcome = FlashCrcs(c, start, size, kBlockPiece, blocks);
    if (!outcome.ok()) return outcome;
    for (std::size_t j = 0; j < blocks.size(); ++j) {
      const std::int32_t block = start + static_cast<std::int32_t>(j) * kBlockPiece;
      if (blocks[j] == ImageCrc(c, block, kBlockPiece)) continue;
      const auto first = static_cast<std::uint32_t>(block);
      if (!differing.empty() && differing.back().second + 1 == first) {
        differing.back().second = first + kBlockPiece - 1;
      } else {
        differing.emplace_back(first, first + kBlockPiece - 1);
      }
    }
  }
  if (!differing.empty()) return Failure(text::VerifyMismatch(differing), StepResult::kMismatch);
  return Ok();
}

}  // namespace zq::link::steps
