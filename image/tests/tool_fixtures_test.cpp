// S-record files that GNU objcopy and srec_cat wrote for an assembled H8/300H program (see
// CMakeLists.txt) must load to exactly the image of the binary that the same tool wrote.

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "image/binary_load.h"
#include "image/image_buffer.h"
#include "image/srecord_load.h"
#include "image/tests/test_files.h"

namespace zq::image {
namespace {

std::string Fixture(const std::string& name) { return std::string(ZQ_IMAGE_FIXTURES) + "/" + name; }

class ToolFixtureTest : public ::testing::TestWithParam<const char*> {};

TEST_P(ToolFixtureTest, LoadsLikeTheToolsBinary) {
  const std::string name = GetParam();
  std::vector<char> binary;
  {
    // Closed again before the load, which (on Windows) does not open a file that anyone holds open.
    std::ifstream in(Fixture(name + ".bin"), std::ios::binary);
    ASSERT_TRUE(in) << "fixture missing: " << name << ".bin";
    binary.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
  ASSERT_FALSE(binary.empty());

  testing::RecordingErrorBox box;
  ASSERT_EQ(LoadBinaryFile(Fixture(name + ".bin"), box), static_cast<std::int32_t>(binary.size()));
  const ImageArray from_binary = ImageBuffer();

  ImageBuffer().fill(0x00);
  int pumps = 0;
  EXPECT_EQ(LoadSRecordFile(Fixture(name + ".mot"), [&] { ++pumps; }), static_cast<std::int32_t>(binary.size()));
  EXPECT_GT(pumps, 0);
  EXPECT_TRUE(ImageBuffer() == from_binary) << "the S-record and the binary images differ";
}

INSTANTIATE_TEST_SUITE_P(Tools, ToolFixtureTest,
                         ::testing::Values("objcopy", "objcopy_s3", "sample", "cat_s1", "cat_s1_long", "cat_s2",
                                           "cat_s3", "cat_s3_short", "cat_crlf", "cat_data_only"));

TEST(ToolFixture, ProgramEndsAtTheLastFlashByte) {
  // The program's last section ends at 0x1FFFF, so its images fill the flash exactly.
  EXPECT_EQ(LoadSRecordFile(Fixture("objcopy.mot"), MessagePump{}), static_cast<std::int32_t>(kImageSize));
  EXPECT_EQ(ImageBuffer()[kImageSize - 1], 'h');
}

TEST(ToolFixture, RecordPastTheFlashFails) { EXPECT_EQ(LoadSRecordFile(Fixture("cat_beyond.mot"), MessagePump{}), -1); }

}  // namespace
}  // namespace zq::image
