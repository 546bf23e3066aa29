// The ELF load on files that h8300-elf binutils linked (see CMakeLists.txt) and on damaged copies of
// them: a good file loads to exactly the image of its S-record twin that objcopy wrote, .data's
// initial values at their physical address; every bad one fails with its own reason and text, the
// image left erased. Also the symbol names that the simulator shows beside addresses.

#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

#include "image/elf_file.h"
#include "image/elf_load.h"
#include "image/image_buffer.h"
#include "image/image_load.h"
#include "image/srecord_load.h"
#include "image/tests/test_files.h"

namespace zq::image {
namespace {

using testing::TempDir;

ImageArray Erased() {
  ImageArray erased;
  erased.fill(kErasedByte);
  return erased;
}

#ifdef ZQ_ELF_FIXTURES

std::string Fixture(const std::string& name) { return std::string(ZQ_IMAGE_FIXTURES) + "/" + name; }

std::string ReadAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void PutBe(std::string& bytes, std::size_t at, std::uint32_t value, int width) {
  for (int i = 0; i < width; ++i) bytes[at + i] = static_cast<char>(value >> (8 * (width - 1 - i)));
}

TEST(ElfLoad, LoadsLikeItsSRecordTwin) {
  ASSERT_EQ(LoadSRecordFile(Fixture("elf_program.mot"), MessagePump{}), 0x20000);
  const ImageArray from_srecords = ImageBuffer();
  ImageBuffer().fill(0x00);
  LoadReport report;
  LoadOptions options;
  options.report = &report;
  EXPECT_EQ(LoadElfFile(Fixture("elf_program.elf"), options), 0x20000);
  EXPECT_EQ(report.problem, LoadProblem::kNone);
  EXPECT_TRUE(ImageBuffer() == from_srecords) << "the ELF and the S-record images differ";
  // .data runs at 0xFFEF20 but its initial values are in flash at its physical address 0x1000.
  testing::ExpectImage(
      {{0x000000, {0x00, 0x00, 0x01, 0x00, 0x00, 0x00, 0x01, 0x00}},
       {0x000100, std::vector<std::uint8_t>(ImageBuffer().begin() + 0x100, ImageBuffer().begin() + 0x116)},
       {0x000800, {1, 2, 4, 8, 16, 32, 64, 128}},
       {0x001000, {0x5A, 0xA5, 0x3C, 0xC3}},
       {0x01FFF0, {0xF0, 0xF1, 0xF2, 0xF3, 0xF4, 0xF5, 0xF6, 0xF7, 0xF8, 0xF9, 0xFA, 0xFB, 0xFC, 0xFD, 0xFE, 0xFF}}});
  EXPECT_EQ(ImageBuffer()[0x100], 0x7A) << "mov.l #imm,er7 begins the code";
}

// The magic decides, after the two rules on the name: an ELF file called .mot or without a suffix
// is read as ELF, one whose path holds ".BIN" stays raw binary.
TEST(ElfLoad, KnownByItsMagicAfterTheNameRules) {
  TempDir dir;
  const std::string elf = ReadAll(Fixture("elf_program.elf"));
  EXPECT_EQ(ResolveFormat(dir.Write("prog.mot", elf), ImageFormat::kAuto), ImageFormat::kElf);
  EXPECT_EQ(ResolveFormat(dir.Write("program", elf), ImageFormat::kAuto), ImageFormat::kElf);
  EXPECT_EQ(ResolveFormat(dir.Write("prog.bin", elf), ImageFormat::kAuto), ImageFormat::kBinary);
  EXPECT_EQ(ResolveFormat(dir.Write("prog.hex", elf), ImageFormat::kAuto), ImageFormat::kIntelHex);
  EXPECT_EQ(ResolveFormat(dir.Write("short.mot",
                                    "\x7F"
                                    "EL"),
                          ImageFormat::kAuto),
            ImageFormat::kSRecord);
  EXPECT_EQ(ResolveFormat(dir.Path("missing.elf"), ImageFormat::kAuto), ImageFormat::kSRecord);
  EXPECT_EQ(FormatNamed("elf"), ImageFormat::kElf);
}

struct BadCase {
  const char* name;
  const char* fixture;
  std::function<void(std::string&)> damage;
  LoadProblem problem;
  const char* text;
};

void PrintTo(const BadCase& c, std::ostream* os) { *os << c.name; }

class BadElfTest : public ::testing::TestWithParam<BadCase> {};

TEST_P(BadElfTest, FailsWithItsReasonAndLeavesTheImageErased) {
  const BadCase& c = GetParam();
  std::string bytes = ReadAll(Fixture(c.fixture));
  ASSERT_GT(bytes.size(), 52u);
  if (c.damage) c.damage(bytes);
  TempDir dir;
  const std::string path = dir.Write("bad.elf", bytes);
  ImageBuffer().fill(0x00);
  LoadReport report;
  LoadOptions options;
  options.report = &report;
  testing::RecordingErrorBox box;
  const LoadedImage loaded = LoadImageFile(path, ImageFormat::kElf, box, options);
  EXPECT_EQ(loaded.length, -1);
  EXPECT_EQ(report.problem, c.problem);
  EXPECT_EQ(LoadProblemText(report, loaded.format), c.text);
  EXPECT_TRUE(box.texts.empty());
  EXPECT_TRUE(ImageBuffer() == Erased());
}

INSTANTIATE_TEST_SUITE_P(
    Files, BadElfTest,
    ::testing::Values(
        BadCase{"ObjectFile", "elf_program.o", nullptr, LoadProblem::kElfNotExecutable,
                "The ELF file is not an executable (type 1); link it first."},
        BadCase{"SegmentPastTheFlash", "elf_beyond.elf", nullptr, LoadProblem::kElfSegmentBeyond,
                "ELF segment 4 (0x01FFF8-0x020007) reaches past the 128 KiB of flash memory."},
        BadCase{"Class64", "elf_program.elf", [](std::string& b) { b[4] = 2; }, LoadProblem::kElfNotBigEndian32,
                "The ELF file is not 32-bit big-endian; it is not for the H8/300H."},
        BadCase{"LittleEndian", "elf_program.elf", [](std::string& b) { b[5] = 1; }, LoadProblem::kElfNotBigEndian32,
                "The ELF file is not 32-bit big-endian; it is not for the H8/300H."},
        BadCase{"OtherMachine", "elf_program.elf", [](std::string& b) { PutBe(b, 18, 62, 2); }, LoadProblem::kElfNotH8,
                "The ELF file is for machine 62, not the H8/300H (machine 46)."},
        BadCase{"HeaderCutShort", "elf_program.elf", [](std::string& b) { b.resize(40); }, LoadProblem::kElfDamaged,
                "The ELF file is damaged: its headers or segments lie outside it."},
        BadCase{"ProgramHeadersOutside", "elf_program.elf", [](std::string& b) { PutBe(b, 28, 0xFFFFFFF0u, 4); },
                LoadProblem::kElfDamaged, "The ELF file is damaged: its headers or segments lie outside it."},
        BadCase{"ProgramHeaderTooSmall", "elf_program.elf", [](std::string& b) { PutBe(b, 42, 16, 2); },
                LoadProblem::kElfDamaged, "The ELF file is damaged: its headers or segments lie outside it."},
        // The first segment's bytes said to lie far behind the end of the file.
        BadCase{"SegmentOutside", "elf_program.elf",
                [](std::string& b) { PutBe(b, 52 + 4, static_cast<std::uint32_t>(b.size()) - 2, 4); },
                LoadProblem::kElfDamaged, "The ELF file is damaged: its headers or segments lie outside it."},
        BadCase{"NoSegments", "elf_program.elf", [](std::string& b) { PutBe(b, 44, 0, 2); }, LoadProblem::kNoData,
                "The file holds no data inside the 128 KiB of flash memory."},
        BadCase{"NotElfAtAll", "elf_program.mot", nullptr, LoadProblem::kNotElf, "The file is not an ELF file."}),
    [](const ::testing::TestParamInfo<BadCase>& info) { return std::string(info.param.name); });

TEST(ElfSymbols, NameAddressesByTheirFunctionAndOffset) {
  const std::string bytes = ReadAll(Fixture("elf_program.elf"));
  const std::span<const std::uint8_t> span(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size());
  const SymbolNames names(ReadElfSymbols(span));
  ASSERT_FALSE(names.empty());
  EXPECT_EQ(names.Name(0x100), "start");
  EXPECT_EQ(names.Name(0x106), "start+0x6");
  EXPECT_EQ(names.Name(0x803), "table+0x3");
  EXPECT_EQ(names.Name(0xFFEF21), "counter+0x1");
  EXPECT_EQ(names.Name(0x0), std::nullopt);  // below every symbol
}

#endif  // ZQ_ELF_FIXTURES

// Made by hand, so that it runs without the toolchain: every way out of the header checks, and
// sizes that would overflow a 32-bit sum, from memory.
TEST(ElfBytes, HeaderChecksAndOverflowingSizes) {
  std::vector<std::uint8_t> file(52 + 32 + 4, 0);
  const auto put = [&](std::size_t at, std::uint32_t value, int width) {
    for (int i = 0; i < width; ++i) file[at + i] = static_cast<std::uint8_t>(value >> (8 * (width - 1 - i)));
  };
  file[0] = 0x7F, file[1] = 'E', file[2] = 'L', file[3] = 'F', file[4] = 1, file[5] = 2, file[6] = 1;
  put(16, 2, 2), put(18, 46, 2), put(28, 52, 4), put(42, 32, 2), put(44, 1, 2);
  put(52, 1, 4), put(56, 84, 4), put(64, 0x1FFFE, 4), put(68, 4, 4);  // PT_LOAD: 4 bytes at 0x1FFFE
  LoadReport report;
  LoadOptions options;
  options.report = &report;
  EXPECT_EQ(LoadElfBytes(file, options), -1);
  EXPECT_EQ(report.problem, LoadProblem::kElfSegmentBeyond);
  EXPECT_EQ(report.first, 0x1FFFEu);
  EXPECT_EQ(report.last, 0x20001u);
  put(64, 0x1FFFC, 4);
  EXPECT_EQ(LoadElfBytes(file, options), 0x20000);
  put(64, 0xFFFFFFFEu, 4);  // the end wraps in 32 bits
  EXPECT_EQ(LoadElfBytes(file, options), -1);
  EXPECT_EQ(report.problem, LoadProblem::kElfSegmentBeyond);
  put(56, 0xFFFFFFFEu, 4);  // the file offset wraps too
  EXPECT_EQ(LoadElfBytes(file, options), -1);
  EXPECT_EQ(report.problem, LoadProblem::kElfDamaged);
  EXPECT_TRUE(ImageBuffer() == Erased());
}

}  // namespace
}  // namespace zq::image
