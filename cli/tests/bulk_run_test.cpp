// Runs with the extended writer against the protocol-level fake board: the first stage's loader
// bytes a window ahead of their echoes, the second stage's download and the bulk frames sent once
// more after an 'N' and given up after a second one, and the CRC-32 verify naming the block that
// differs.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <ostream>
#include <string>
#include <vector>

#include "cli/flash_run.h"
#include "cli/tests/fake_board.h"
#include "cli/tests/test_support.h"
#include "image/image_buffer.h"
#include "link/extended.h"
#include "link/loader.h"
#include "link/messages.h"

namespace zq::cli {
namespace {

using testing::FakeBoardOpener;
using testing::FakeBoardRecord;
using testing::FakeBoardScript;
using testing::RecordingReporter;

constexpr std::int32_t kLength = 8192;

// 256 blocks: 0..15 data, 16..47 blank (a gap that ends a frame), 48..254 data but for the single
// blank block 100 (carried inside its frame), the last block blank. In frames of 3072 bytes:
// 0x0000-0x01FF, 0x0600-0x11FF, 0x1200-0x1DFF, 0x1E00-0x1FDF.
void LoadImageWithGaps() {
  testing::LoadPattern(kLength, 0x11);
  std::uint8_t* image = image::ImageBuffer().data();
  std::memset(image + 16 * 32, 0xFF, 32 * 32);
  std::memset(image + 100 * 32, 0xFF, 32);
  std::memset(image + kLength - 32, 0xFF, 32);
}

struct BulkCase {
  const char* name;
  FakeBoardScript script;
  ExitCode code;
  std::string message;
  int downloads;                         // 'D' frames the board received
  std::vector<std::uint32_t> addresses;  // the 'B' frames' addresses, in order
  std::int32_t programmed_below;         // the flash equals the image below this, is erased from it on
};

void PrintTo(const BulkCase& c, std::ostream* os) { *os << c.name; }

class BulkRun : public ::testing::TestWithParam<BulkCase> {};

TEST_P(BulkRun, ResendsOnceAfterAnNAndGivesUpAfterTheSecond) {
  const BulkCase& c = GetParam();
  LoadImageWithGaps();
  FakeBoardRecord record;
  RecordingReporter reporter;
  std::atomic<bool> cancel{false};
  BoardUi ui(reporter, 0, "COM3", cancel);
  const BoardOutcome outcome =
      RunBoard("COM3", FakeBoardOpener(c.script, record), kLength, ui, nullptr, {500000, true});

  EXPECT_EQ(outcome.code, c.code) << outcome.message;
  EXPECT_EQ(outcome.message, c.message);
  EXPECT_EQ(record.closes, 1);
  EXPECT_EQ(record.downloads, c.downloads);
  EXPECT_EQ(record.bulk_addresses, c.addresses);
  const std::uint8_t* image = image::ImageBuffer().data();
  const auto below = static_cast<std::size_t>(c.programmed_below);
  EXPECT_TRUE(std::equal(image, image + below, record.flash.begin()));
  EXPECT_TRUE(std::all_of(record.flash.begin() + static_cast<std::ptrdiff_t>(below), record.flash.end(),
                          [](std::uint8_t b) { return b == 0xFF; }));
  if (c.downloads > 0 && c.code != ExitCode::kLoader) {
    const std::span<const std::uint8_t> stage = link::SecondStageImage();
    EXPECT_TRUE(std::equal(stage.begin(), stage.end(), record.second_stage.begin(), record.second_stage.end()));
  }
  // The first stage went a window ahead of its echoes, never further.
  EXPECT_EQ(record.most_echoes_waiting, static_cast<int>(link::kLoaderWindow));
}

const std::string kDone = "Programing completed.";
const std::vector<std::uint32_t> kFrames = {0x0000, 0x0600, 0x1200, 0x1E00};

INSTANTIATE_TEST_SUITE_P(
    Answers, BulkRun,
    ::testing::Values(
        BulkCase{"AllTakenAtOnce", {}, ExitCode::kSuccess, kDone, 1, kFrames, kLength},
        BulkCase{"DownloadDamagedOnce", {.download_damaged = 1}, ExitCode::kSuccess, kDone, 2, kFrames, kLength},
        BulkCase{"DownloadDamagedTwice",
                 {.download_damaged = 2},
                 ExitCode::kLoader,
                 link::text::SecondStageTwice(),
                 2,
                 {},
                 0},
        BulkCase{"FrameDamagedOnce",
                 {.damaged_frame = 1, .frame_damaged = 1},
                 ExitCode::kSuccess,
                 kDone,
                 1,
                 {0x0000, 0x0600, 0x0600, 0x1200, 0x1E00},
                 kLength},
        BulkCase{"FrameDamagedTwice",
                 {.damaged_frame = 1, .frame_damaged = 2},
                 ExitCode::kContents,
                 link::text::FrameTwice(0x0600, 0x11FF),
                 1,
                 {0x0000, 0x0600, 0x0600},
                 0x0200},
        BulkCase{"FrameRefusedWithACode",
                 {.bad_block = 2, .bad_answer = 'E'},
                 ExitCode::kContents,
                 "Flash Programming Error (Code=E)",
                 1,
                 {0x0000, 0x0600, 0x1200},
                 0x1200}),
    [](const auto& info) { return std::string(info.param.name); });

// The verify: one byte programmed wrong is named by its block, in the verify's class.
TEST(BulkVerify, NamesTheBlockThatDiffers) {
  LoadImageWithGaps();
  FakeBoardScript script;
  script.flash_differs_at = 0x1A45;
  FakeBoardRecord record;
  RecordingReporter reporter;
  std::atomic<bool> cancel{false};
  BoardUi ui(reporter, 0, "COM3", cancel);
  const BoardOutcome outcome = RunBoard("COM3", FakeBoardOpener(script, record), kLength, ui, nullptr, {0, true});
  EXPECT_EQ(outcome.code, ExitCode::kVerify);
  EXPECT_EQ(outcome.message, link::text::VerifyMismatch({{0x1A40, 0x1A5F}}));
  EXPECT_EQ(outcome.verify, "differs");
}

// The frame size bounds every frame; the json result and the contents phase name it.
TEST(BulkFrameSize, BoundsEveryFrameAndIsReported) {
  for (const std::int32_t frame : {32, 1024, 3072}) {
    SCOPED_TRACE(frame);
    testing::LoadPattern(kLength, 0x5A);
    FakeBoardRecord record;
    RecordingReporter reporter;
    std::atomic<bool> cancel{false};
    BoardUi ui(reporter, 0, "COM3", cancel);
    const BoardOutcome outcome = RunBoard("COM3", FakeBoardOpener({}, record), kLength, ui, nullptr, {0, true, frame});
    ASSERT_EQ(outcome.code, ExitCode::kSuccess) << outcome.message;
    EXPECT_EQ(outcome.frame_bytes, frame);
    EXPECT_EQ(record.bulk_addresses.size(), static_cast<std::size_t>((kLength + frame - 1) / frame));
    EXPECT_TRUE(std::equal(image::ImageBuffer().begin(), image::ImageBuffer().begin() + kLength, record.flash.begin()));
    bool named = false;
    for (const Event& e : reporter.Of(Event::Kind::kPhaseStart)) {
      if (e.phase == Phase::kContents) named = e.frame_bytes == frame;
    }
    EXPECT_TRUE(named);
  }
}

}  // namespace
}  // namespace zq::cli
