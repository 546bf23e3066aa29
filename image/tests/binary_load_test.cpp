// The binary load: sizes up to the flash size, the too-big path (also for files of 2 GiB and more),
// open failures, and how the file is held.

#include "image/binary_load.h"

#include <gtest/gtest.h>
#include <chrono>
#include <memory>
#include <thread>
#include <vector>
#ifndef _WIN32
#include <sys/stat.h>
#endif

#include <filesystem>
#include <string>

#include "image/image_buffer.h"
#include "image/tests/test_files.h"

namespace zq::image {
namespace {

using testing::OtherLockHolder;
using testing::RecordingErrorBox;
using testing::TempDir;

std::string Pattern(std::size_t size) {
  std::string bytes(size, '\0');
  for (std::size_t i = 0; i < size; ++i) {
    bytes[i] = static_cast<char>((i * 13 + i / 256) & 0xFF);  // no runs of 0xFF to hide a fault
  }
  return bytes;
}

bool ImageIsErased() {
  for (const std::uint8_t byte : ImageBuffer()) {
    if (byte != kErasedByte) {
      return false;
    }
  }
  return true;
}

class BinaryLoadSizeTest : public ::testing::TestWithParam<std::size_t> {};

TEST_P(BinaryLoadSizeTest, LoadsTheFileAndErasesTheRest) {
  const std::size_t size = GetParam();
  TempDir dir;
  const std::string bytes = Pattern(size);
  const std::string path = dir.Write("image.bin", bytes);
  ImageBuffer().fill(0x00);
  RecordingErrorBox box;
  EXPECT_EQ(LoadBinaryFile(path, box), static_cast<std::int32_t>(size));
  EXPECT_TRUE(box.texts.empty());
  for (std::size_t i = 0; i < kImageSize; ++i) {
    const auto expected = i < size ? static_cast<std::uint8_t>(bytes[i]) : kErasedByte;
    ASSERT_EQ(ImageBuffer()[i], expected) << "address " << i;
  }
}

INSTANTIATE_TEST_SUITE_P(Sizes, BinaryLoadSizeTest,
                         ::testing::Values(std::size_t{0}, std::size_t{1}, std::size_t{100}, kImageSize - 1,
                                           kImageSize));

// Files above the flash size, written sparse so that the large ones take no disk space. A size taken
// in 32 bits would make 4 GiB + 100 look like 100 bytes.
class BinaryLoadTooBigTest : public ::testing::TestWithParam<std::uint64_t> {};

TEST_P(BinaryLoadTooBigTest, ShowsTheMessageAndReadsNothing) {
  TempDir dir;
  const std::string path = dir.Write("big.bin", "\x01\x02");
  std::error_code ec;
  std::filesystem::resize_file(path, GetParam(), ec);
  if (ec) {
    GTEST_SKIP() << "the temporary folder cannot hold a sparse file of " << GetParam() << " bytes";
  }
  ImageBuffer().fill(0x00);
  RecordingErrorBox box;
  bool held_during_box = false;
  box.on_show = [&] { held_during_box = !OtherLockHolder(path, testing::kReader).held; };
  EXPECT_EQ(LoadBinaryFile(path, box), -1);
  EXPECT_EQ(box.texts, std::vector<std::string>{"File Size too big!"});
  EXPECT_TRUE(held_during_box) << "the file should stay held until the box is dismissed";
  EXPECT_TRUE(ImageIsErased());
  EXPECT_TRUE(OtherLockHolder(path, testing::kWriter).held) << "the load left the file held";
}

INSTANTIATE_TEST_SUITE_P(Sizes, BinaryLoadTooBigTest,
                         ::testing::Values(std::uint64_t{kImageSize + 1}, std::uint64_t{1} << 31,
                                           (std::uint64_t{1} << 32) + 100, std::uint64_t{5} << 30));

// Failures without a message; each leaves the image erased, whatever an earlier load put there.
TEST(BinaryLoadFile, OpenFailuresShowNothing) {
  TempDir dir;
  const std::string folder = dir.Path("folder.bin");
  ASSERT_TRUE(std::filesystem::create_directory(folder));
  const std::string held = dir.Write("held.bin", "held");
  OtherLockHolder reader(held, testing::kReader);
  ASSERT_TRUE(reader.held);

  struct Case {
    const char* what;
    std::string path;
    LoadProblem reason;
  };
  std::vector<Case> cases = {
      {"missing file", dir.Path("missing.bin"), LoadProblem::kMissing},
      {"empty path", "", LoadProblem::kMissing},
      {"directory", folder, LoadProblem::kNotRegularFile},
      {"file another program reads", held, LoadProblem::kInUse},
  };
#ifndef _WIN32
  // Windows has no named pipes in the file system and no /dev/zero; its devices and pipes are
  // refused by the same file-type test.
  const std::string fifo = dir.Path("pipe.bin");
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  cases.push_back({"pipe without a size", fifo, LoadProblem::kNotRegularFile});
  cases.push_back({"device that reads as endless zeros", "/dev/zero", LoadProblem::kNotRegularFile});
#endif
  for (const Case& c : cases) {
    ImageBuffer().fill(0x00);
    RecordingErrorBox box;
    LoadReport report;
    LoadOptions options;
    options.report = &report;
    options.lock_wait = std::chrono::milliseconds(50);
    EXPECT_EQ(LoadBinaryFile(c.path, box, options), -1) << c.what;
    EXPECT_EQ(report.problem, c.reason) << c.what;
    EXPECT_TRUE(box.texts.empty()) << c.what;
    EXPECT_TRUE(ImageIsErased()) << c.what;
  }
}

// Several flashers started at once on one file each hold it for the moment of their read: a load
// that finds the file held waits for it (up to its lock wait) instead of failing at once.
TEST(BinaryLoadFile, WaitsForAFileThatAnotherLoadHoldsForAMoment) {
  TempDir dir;
  const std::string path = dir.Write("image.bin", Pattern(64));
  auto holder = std::make_unique<OtherLockHolder>(path, testing::kWriter);
  ASSERT_TRUE(holder->held);
  std::thread release([&holder] {
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    holder.reset();
  });
  RecordingErrorBox box;
  EXPECT_EQ(LoadBinaryFile(path, box), 64);
  release.join();
}

TEST(BinaryLoadFile, HoldsTheFileAloneAndReleasesIt) {
  TempDir dir;
  const std::string path = dir.Write("image.bin", Pattern(64));
  {
    OtherLockHolder writer(path, testing::kWriter);
    ASSERT_TRUE(writer.held);
    RecordingErrorBox box;
    LoadOptions options;
    options.lock_wait = std::chrono::milliseconds(50);
    EXPECT_EQ(LoadBinaryFile(path, box, options), -1);
  }
  RecordingErrorBox box;
  EXPECT_EQ(LoadBinaryFile(path, box), 64);
  EXPECT_TRUE(OtherLockHolder(path, testing::kWriter).held) << "the load left the file held";
}

}  // namespace
}  // namespace zq::image
