// The file-access layer: two of our own opens of one file conflict exactly as their sharing rules say,
// and reads report the end of the file and errors apart.

#include "image/file_access.h"

#include <gtest/gtest.h>

#include "image/tests/test_files.h"

namespace zq::image {
namespace {

TEST(InputFile, SharingRulesConflictBetweenOurOwnOpens) {
  struct Case {
    FileShare first;
    FileShare second;
    bool second_opens;
  };
  const Case cases[] = {
      {FileShare::kNone, FileShare::kNone, false},
      {FileShare::kNone, FileShare::kRead, false},
      {FileShare::kRead, FileShare::kNone, false},
      {FileShare::kRead, FileShare::kRead, true},
  };
  testing::TempDir dir;
  const std::string path = dir.Write("shared.mot", "S9030000FC\n");
  for (const Case& c : cases) {
    InputFile first;
    ASSERT_TRUE(first.Open(path, c.first));
    InputFile second;
    EXPECT_EQ(second.Open(path, c.second), c.second_opens)
        << "first " << static_cast<int>(c.first) << ", second " << static_cast<int>(c.second);
    first.Close();
    InputFile third;
    EXPECT_EQ(third.Open(path, FileShare::kNone), !second.IsOpen()) << "closing did not release the file";
  }
}

TEST(InputFile, SizeAndReadsUpToTheEnd) {
  testing::TempDir dir;
  const std::string path = dir.Write("ten.bin", "0123456789");
  InputFile file;
  ASSERT_TRUE(file.Open(path, FileShare::kNone));
  EXPECT_EQ(file.SizeFromEnd(), std::optional<std::uint64_t>{10});
  std::uint8_t buffer[16] = {};
  EXPECT_EQ(file.Read(buffer, 4), std::optional<std::size_t>{4});  // the size left the position at the start
  EXPECT_EQ(file.Read(buffer, 16), std::optional<std::size_t>{6});
  EXPECT_EQ(buffer[5], '9');
  EXPECT_EQ(file.Read(buffer, 16), std::optional<std::size_t>{0});
  EXPECT_TRUE(file.Close());
  EXPECT_FALSE(file.IsOpen());
  EXPECT_EQ(file.Read(buffer, 1), std::nullopt);
}

}  // namespace
}  // namespace zq::image
