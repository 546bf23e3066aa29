// The one load of every front end: which row of the format table a path picks (on its absolute
// path), the format names, and that the load reads the file in the format it reports.

#include "image/image_load.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "image/image_buffer.h"
#include "image/tests/test_files.h"

namespace zq::image {
namespace {

using testing::TempDir;

struct RuleCase {
  const char* path;
  ImageFormat format;
};

void PrintTo(const RuleCase& c, std::ostream* os) { *os << c.path; }

class FormatRuleTest : public ::testing::TestWithParam<RuleCase> {};

TEST_P(FormatRuleTest, FirstMatchingRowOfTheTable) {
  EXPECT_EQ(ResolveFormat(GetParam().path, ImageFormat::kAuto), GetParam().format);
}

INSTANTIATE_TEST_SUITE_P(
    Paths, FormatRuleTest,
    ::testing::Values(
        // Intel HEX by the suffix alone, in any case, also inside a folder whose name holds ".BIN".
        RuleCase{"/w/prog.hex", ImageFormat::kIntelHex}, RuleCase{"/w/PROG.HEX", ImageFormat::kIntelHex},
        RuleCase{"/w/prog.ihx", ImageFormat::kIntelHex}, RuleCase{"/w/OUT.BIN/prog.hex", ImageFormat::kIntelHex},
        RuleCase{"/w/prog.bin.hex", ImageFormat::kIntelHex},
        // ".BIN" anywhere in the upper-cased path, not only as the extension.
        RuleCase{"/w/OUT.BIN/APP.MOT", ImageFormat::kBinary}, RuleCase{"/w/prog.bin.mot", ImageFormat::kBinary},
        RuleCase{"/w/prog.Bin", ImageFormat::kBinary}, RuleCase{"/w/prog.hex.bin", ImageFormat::kBinary},
        // Everything else is S-records: ".hex" not at the end, no dot before BIN.
        RuleCase{"/w/prog.hex.mot", ImageFormat::kSRecord}, RuleCase{"/w/hexfile", ImageFormat::kSRecord},
        RuleCase{"/w/binfile.mot", ImageFormat::kSRecord}, RuleCase{"/w/prog.s", ImageFormat::kSRecord},
        // The path is made lexically normal first: a folder left by ".." does not count.
        RuleCase{"/w/OUT.BIN/../APP.MOT", ImageFormat::kSRecord}));

TEST(FormatRule, AFormatNamedByTheCallerWinsOverTheName) {
  EXPECT_EQ(ResolveFormat("/w/prog.hex", ImageFormat::kSRecord), ImageFormat::kSRecord);
  EXPECT_EQ(ResolveFormat("/w/prog.mot", ImageFormat::kBinary), ImageFormat::kBinary);
  EXPECT_EQ(ResolveFormat("/w/prog.bin", ImageFormat::kIntelHex), ImageFormat::kIntelHex);
}

TEST(FormatRule, ARelativePathIsJudgedOnItsAbsolutePath) {
  TempDir dir;
  const std::filesystem::path folder = dir.Path("OUT.BIN");
  ASSERT_TRUE(std::filesystem::create_directory(folder));
  const std::filesystem::path before = std::filesystem::current_path();
  std::filesystem::current_path(folder);
  const ImageFormat inside = ResolveFormat("app.mot", ImageFormat::kAuto);
  const ImageFormat left = ResolveFormat("../app.mot", ImageFormat::kAuto);
  const ImageFormat hex = ResolveFormat("app.hex", ImageFormat::kAuto);
  std::filesystem::current_path(before);
  EXPECT_EQ(inside, ImageFormat::kBinary);
  EXPECT_EQ(left, ImageFormat::kSRecord);
  EXPECT_EQ(hex, ImageFormat::kIntelHex);
}

TEST(FormatNames, EveryRowByItsNameAndAutoBesides) {
  EXPECT_EQ(FormatNamed("auto"), ImageFormat::kAuto);
  EXPECT_EQ(FormatNamed("srec"), ImageFormat::kSRecord);
  EXPECT_EQ(FormatNamed("binary"), ImageFormat::kBinary);
  EXPECT_EQ(FormatNamed("ihex"), ImageFormat::kIntelHex);
  EXPECT_EQ(FormatNamed("hex"), std::nullopt);
  EXPECT_EQ(FormatNamed("SREC"), std::nullopt);
  for (const FormatRow& row : Formats()) {
    EXPECT_EQ(FormatNamed(FormatName(row.format)), row.format) << row.name;
  }
  // The last row takes every path, so that kAuto always finds one.
  EXPECT_TRUE(Formats().back().matches("/any/name"));
}

// The same four bytes DE AD BE EF at address 0 in each format; each file is read by the load its
// name picks, or by the one the caller names.
TEST(LoadImageFile, ReadsEachFileInTheFormatItReports) {
  TempDir dir;
  const std::string hex = dir.Write("four.hex", ":04000000DEADBEEFC4\n:00000001FF\n");
  const std::string mot = dir.Write("four.mot", "S1070000DEADBEEFC4\nS9030000FC\n");
  const std::string bin = dir.Write("four.bin", "\xDE\xAD\xBE\xEF");
  const std::string hex_named_mot = dir.Write("records.mot", ":04000000DEADBEEFC4\n:00000001FF\n");
  struct Case {
    std::string path;
    ImageFormat asked;
    ImageFormat read_as;
  };
  const Case cases[] = {
      {hex, ImageFormat::kAuto, ImageFormat::kIntelHex},
      {mot, ImageFormat::kAuto, ImageFormat::kSRecord},
      {bin, ImageFormat::kAuto, ImageFormat::kBinary},
      {hex_named_mot, ImageFormat::kIntelHex, ImageFormat::kIntelHex},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    ImageBuffer().fill(0x00);
    testing::RecordingErrorBox box;
    const LoadedImage loaded = LoadImageFile(c.path, c.asked, box, LoadOptions{});
    EXPECT_EQ(loaded.length, 4);
    EXPECT_EQ(loaded.format, c.read_as);
    testing::ExpectImage({{0, {0xDE, 0xAD, 0xBE, 0xEF}}});
    EXPECT_TRUE(box.texts.empty());
  }
}

TEST(LoadImageFile, PassesTheOptionsToTheLoad) {
  TempDir dir;
  const std::string path = dir.Write("bad.mot", "S1070000DEADBEEF00\nS9030000FC\n");
  LoadReport report;
  LoadOptions options;
  options.report = &report;
  testing::RecordingErrorBox box;
  EXPECT_EQ(LoadImageFile(path, ImageFormat::kAuto, box, options).length, 4);  // checksums not read
  options.strict = true;
  const LoadedImage strict = LoadImageFile(path, ImageFormat::kAuto, box, options);
  EXPECT_EQ(strict.length, -1);
  EXPECT_EQ(strict.format, ImageFormat::kSRecord);
  EXPECT_EQ(report.problem, LoadProblem::kChecksum);
  EXPECT_EQ(report.line, 1u);
}

}  // namespace
}  // namespace zq::image
