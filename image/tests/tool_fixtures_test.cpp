// S-record files that GNU objcopy and srec_cat wrote for an assembled H8/300H program (see
// CMakeLists.txt) must load to exactly the image of the binary that the same tool wrote, also when
// checked strictly; the Intel HEX files that the same tools wrote must load to exactly the image of
// their S-record twin.

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "image/binary_load.h"
#include "image/image_buffer.h"
#include "image/image_load.h"
#include "image/intel_hex_load.h"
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

// The tools write checksums, counts and termination records as the strict load wants them: it reads
// every file to the same image, except the data-only form, which has no termination record.
TEST_P(ToolFixtureTest, StrictLoadReadsTheToolsFilesAlike) {
  const std::string name = GetParam();
  const std::int32_t lenient = LoadSRecordFile(Fixture(name + ".mot"), MessagePump{});
  ASSERT_GT(lenient, 0);
  const ImageArray expected = ImageBuffer();
  LoadReport report;
  LoadOptions options;
  options.strict = true;
  options.report = &report;
  const std::int32_t strict = LoadSRecordFile(Fixture(name + ".mot"), options);
  if (name == "cat_data_only") {
    EXPECT_EQ(strict, -1);
    EXPECT_EQ(report.problem, LoadProblem::kNoEndRecord);
    return;
  }
  EXPECT_EQ(strict, lenient) << "line " << report.line;
  EXPECT_TRUE(ImageBuffer() == expected) << "the strict and the lenient images differ";
}

struct HexTwin {
  const char* hex;  // NAME.hex
  const char* mot;  // its S-record twin NAME.mot
};

void PrintTo(const HexTwin& t, std::ostream* os) { *os << t.hex; }

class IntelHexFixtureTest : public ::testing::TestWithParam<HexTwin> {};

TEST_P(IntelHexFixtureTest, LoadsLikeItsSRecordTwin) {
  const HexTwin& twin = GetParam();
  const std::int32_t mot_length = LoadSRecordFile(Fixture(std::string(twin.mot) + ".mot"), MessagePump{});
  ASSERT_GT(mot_length, 0);
  const ImageArray from_mot = ImageBuffer();

  ImageBuffer().fill(0x00);
  int pumps = 0;
  LoadOptions options;
  options.pump = [&] { ++pumps; };
  testing::RecordingErrorBox box;
  // Read as the command line and the desktop program read it: the .hex name picks the load.
  const LoadedImage loaded = LoadImageFile(Fixture(std::string(twin.hex) + ".hex"), ImageFormat::kAuto, box, options);
  EXPECT_EQ(loaded.format, ImageFormat::kIntelHex);
  EXPECT_EQ(loaded.length, mot_length);
  EXPECT_GT(pumps, 0);
  EXPECT_TRUE(ImageBuffer() == from_mot) << "the Intel HEX and the S-record images differ";
}

INSTANTIATE_TEST_SUITE_P(Tools, IntelHexFixtureTest,
                         ::testing::Values(HexTwin{"objcopy", "objcopy"}, HexTwin{"sample", "sample"},
                                           HexTwin{"cat_ihex", "objcopy"}, HexTwin{"cat_ihex_segment", "objcopy"},
                                           HexTwin{"cat_ihex_crlf", "objcopy"}));

TEST(ToolFixture, IntelHexRecordPastTheFlashFailsWithItsLine) {
  LoadReport report;
  LoadOptions options;
  options.report = &report;
  EXPECT_EQ(LoadIntelHexFile(Fixture("cat_beyond.hex"), options), -1);
  EXPECT_EQ(report.problem, LoadProblem::kBeyondImage);
  EXPECT_GT(report.line, 1u);
}

TEST(ToolFixture, ProgramEndsAtTheLastFlashByte) {
  // The program's last section ends at 0x1FFFF, so its images fill the flash exactly.
  EXPECT_EQ(LoadSRecordFile(Fixture("objcopy.mot"), MessagePump{}), static_cast<std::int32_t>(kImageSize));
  EXPECT_EQ(ImageBuffer()[kImageSize - 1], 'h');
}

TEST(ToolFixture, RecordPastTheFlashFails) { EXPECT_EQ(LoadSRecordFile(Fixture("cat_beyond.mot"), MessagePump{}), -1); }

}  // namespace
}  // namespace zq::image
