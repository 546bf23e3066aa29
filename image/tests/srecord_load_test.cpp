// The S-record load: field parsing, the record rules, the line rules, and how the file is held.

#include "image/srecord_load.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <string_view>
#include <sys/stat.h>
#include <vector>

#include "image/image_buffer.h"
#include "image/tests/test_files.h"

namespace zq::image {
namespace {

using testing::ExpectImage;
using testing::OtherLockHolder;
using testing::Stored;
using testing::TempDir;

// A record line from its text without the checksum: appends the correct checksum, so that the cases
// below show their counts and addresses as written while staying valid records.
std::string Rec(std::string_view body) {
  unsigned sum = 0;
  for (std::size_t i = 2; i + 1 < body.size(); i += 2) {
    sum += static_cast<unsigned>(std::stoul(std::string(body.substr(i, 2)), nullptr, 16));
  }
  char checksum[3];
  std::snprintf(checksum, sizeof checksum, "%02X", ~sum & 0xFFu);
  return std::string(body) + checksum;
}

struct ParseCase {
  const char* text;
  std::optional<std::uint32_t> value;
};

// Names each case by its text, quoted, with bytes outside printable ASCII as \xNN.
void PrintTo(const ParseCase& c, std::ostream* os) {
  *os << '"';
  for (const unsigned char ch : std::string_view(c.text)) {
    if (ch >= 0x20 && ch < 0x7F && ch != '"' && ch != '\\') {
      *os << static_cast<char>(ch);
    } else {
      char escaped[5];
      std::snprintf(escaped, sizeof escaped, "\\x%02X", ch);
      *os << escaped;
    }
  }
  *os << '"';
}

class ParseHexFieldTest : public ::testing::TestWithParam<ParseCase> {};

TEST_P(ParseHexFieldTest, ReadsOnlyPlainHexDigits) {
  EXPECT_EQ(ParseHexField(GetParam().text), GetParam().value) << "text \"" << GetParam().text << "\"";
}

INSTANTIATE_TEST_SUITE_P(
    Fields, ParseHexFieldTest,
    ::testing::Values(ParseCase{"0", 0u}, ParseCase{"9", 9u}, ParseCase{"aB", 0xABu}, ParseCase{"Ab", 0xABu},
                      ParseCase{"0123", 0x123u}, ParseCase{"FFFFFFFF", 0xFFFFFFFFu}, ParseCase{"80000000", 0x80000000u},
                      ParseCase{"", std::nullopt}, ParseCase{"123456789", std::nullopt}, ParseCase{" 1", std::nullopt},
                      ParseCase{"1 ", std::nullopt}, ParseCase{"+1", std::nullopt}, ParseCase{"-1", std::nullopt},
                      ParseCase{"0x1", std::nullopt}, ParseCase{"G", std::nullopt}, ParseCase{"g0", std::nullopt},
                      ParseCase{"1\x1A", std::nullopt}, ParseCase{"\xC1", std::nullopt}));

struct LoadCase {
  std::string name;
  std::string text;
  std::int32_t length;  // expected result
  std::vector<Stored> stored;
  int pumps;  // expected calls of the message pump
};

void PrintTo(const LoadCase& c, std::ostream* os) { *os << c.name; }

std::vector<LoadCase> LoadCases() {
  const std::string a0 = Rec("S1040000AA");
  const std::string b1 = Rec("S1040001BB");
  return {
      // Main paths and the image length.
      {"OneByteAtZero", a0 + "\n", 1, {{0, {0xAA}}}, 1},
      {"HighestByteDecidesLength", Rec("S1040020AA") + "\n", 33, {{32, {0xAA}}}, 1},
      {"S2AndS3",
       Rec("S206000100AABB") + "\n" + Rec("S30600000200CC") + "\n",
       0x201,
       {{0x100, {0xAA, 0xBB}}, {0x200, {0xCC}}},
       2},
      {"LowerAndMixedCaseDigits",
       Rec("S104000aab") + "\n" + Rec("S10400Bbcd") + "\n",
       0xBC,
       {{0x0A, {0xAB}}, {0xBB, {0xCD}}},
       2},
      {"OutOfOrderOverlappingLaterWins",
       Rec("S1060010010203") + "\n" + Rec("S1050000AABB") + "\n" + Rec("S1050011EEFF") + "\n",
       0x13,
       {{0, {0xAA, 0xBB}}, {0x10, {0x01, 0xEE, 0xFF}}},
       3},
      {"HeaderReservedAndCountRecordsSkipped",
       "S00F0000hello, world!!\n" + Rec("S1040000AA") + "\nS4whatever\nS5030001FB\nS6garbage\n",
       1,
       {{0, {0xAA}}},
       5},
      {"WrongChecksumStoredAnyway", "S1040000AA00\n", 1, {{0, {0xAA}}}, 1},
      {"NoTerminationRecordNeeded", a0 + "\n" + b1, 2, {{0, {0xAA, 0xBB}}}, 2},

      // Bounds and the 64-bit record end.
      {"LastFlashByteAccepted", Rec("S20501FFFFAA") + "\n", 131072, {{0x1FFFF, {0xAA}}}, 1},
      {"RecordReachingPastFlashFailsBeforeStoring", a0 + "\n" + Rec("S20601FFFFAABB") + "\n", -1, {{0, {0xAA}}}, 1},
      {"AddressWithTopBitFails", Rec("S30680000000AA") + "\n", -1, {}, 0},
      {"RecordEndDoesNotWrapAt32Bits", Rec("S306FFFFFFFFAA") + "\n", -1, {}, 0},
      {"NoDataRecordCountsItsAddress", Rec("S1030010") + "\n", 16, {}, 1},
      {"ShortCountEndsBelowItsAddress", Rec("S1010010") + "\n", 14, {}, 1},
      {"NoDataRecordAtZeroIsNotAFailureByItself",
       Rec("S1030000") + "\n" + Rec("S1040005AA") + "\n",
       6,
       {{5, {0xAA}}},
       2},
      {"OnlyNoDataRecordAtZeroDefinesNothing", Rec("S1030000") + "\n", -1, {}, 1},

      // Counts against the data present.
      {"CountOneTooBigStoresTheChecksum", "S1050000AA51\n", 2, {{0, {0xAA, 0x51}}}, 1},
      {"CountTwoTooBigFailsAfterStoring", "S1060000AA51\n", -1, {{0, {0xAA, 0x51}}}, 0},
      {"CountTooSmallIgnoresTheRest", "S1040000AABBCCDD\n", 1, {{0, {0xAA}}}, 1},
      {"DataByteWithOneDigitLeft", "S1050000AAB\n", 2, {{0, {0xAA, 0x0B}}}, 1},
      {"CountZeroFails", "S1000000AA\n", -1, {}, 0},
      {"InvalidAddressFails", "S1040G00AAFF\n", -1, {}, 0},
      {"InvalidDataByteFailsAfterEarlierBytes", "S1060000AAG1CCFF\n", -1, {{0, {0xAA}}}, 0},
      {"MissingCountFails", "S1\n", -1, {}, 0},

      // Record marks and types.
      {"LowerCaseMarkFails", "s1040000AA51\n", -1, {}, 0},
      {"SpaceBeforeMarkFails", " " + a0 + "\n", -1, {}, 0},
      {"BlankLineBetweenRecordsFails", a0 + "\n\n" + b1 + "\n", -1, {{0, {0xAA}}}, 1},
      {"MissingTypeFails", "S\n", -1, {}, 0},
      {"NonDigitTypeFails", "SX040000AA51\n", -1, {}, 0},
      {"TerminationEndsReading", a0 + "\nS9\n\nnot a record\n" + b1 + "\n", 1, {{0, {0xAA}}}, 1},
      {"S7AndS8EndReadingWhateverFollows", a0 + "\nS7xyz\n" + b1 + "\n", 1, {{0, {0xAA}}}, 1},
      {"S8EndsReading", a0 + "\nS8\n" + b1 + "\n", 1, {{0, {0xAA}}}, 1},
      {"HeaderAndTerminationOnlyFail", "S00600004844521B\nS9030000FC\n", -1, {}, 1},
      {"EmptyFileFails", "", -1, {}, 0},

      // Line ends.
      {"CrLfReadsAsLf", a0 + "\r\n" + b1 + "\r\n", 2, {{0, {0xAA, 0xBB}}}, 2},
      {"LoneCrRemovedInsideLine", "S1040\r000AA51\n", 1, {{0, {0xAA}}}, 1},
      {"CrOnlyFileIsOneLine", a0 + "\r" + b1 + "\r", 1, {{0, {0xAA}}}, 1},
      {"OnlyCrsAfterLastLfFormAnEmptyLine", a0 + "\n\r\r", -1, {{0, {0xAA}}}, 1},
      {"LongLineBeyondLastUsedCharacterIgnored",
       a0 + std::string(100000, 'x') + "\n" + b1 + "\n",
       2,
       {{0, {0xAA, 0xBB}}},
       2},

      // Ctrl-Z.
      {"CtrlZAtLineStartEndsInput", a0 + "\n\x1A" + b1 + "\n", 1, {{0, {0xAA}}}, 1},
      {"CtrlZAfterLoneCrsStillAtLineStart", a0 + "\n\r\x1Agarbage\n", 1, {{0, {0xAA}}}, 1},
      {"OnlyCtrlZFails", "\x1A", -1, {}, 0},
      {"CtrlZBehindTheDataIgnored", a0 + "\x1A\n" + b1 + "\n", 2, {{0, {0xAA, 0xBB}}}, 2},
      {"CtrlZInsideADataByteFails",
       "S1040000A\x1A"
       "51\n",
       -1,
       {},
       0},
  };
}

// Every case runs with the file read in one piece and in tiny pieces, so that a line, a CR LF or a
// Ctrl-Z split between two reads changes nothing.
class SRecordLoadTest : public ::testing::TestWithParam<std::tuple<LoadCase, std::size_t>> {};

TEST_P(SRecordLoadTest, LoadsAsTheRulesSay) {
  const auto& [c, chunk] = GetParam();
  TempDir dir;
  const std::string path = dir.Write("case.mot", c.text);
  ImageBuffer().fill(0x00);  // left over from an earlier run: the load must erase it
  int pumps = 0;
  const std::int32_t length = LoadSRecordFile(
      path, [&] { ++pumps; }, chunk);
  EXPECT_EQ(length, c.length);
  EXPECT_EQ(pumps, c.pumps);
  ExpectImage(c.stored);
}

INSTANTIATE_TEST_SUITE_P(Cases, SRecordLoadTest,
                         ::testing::Combine(::testing::ValuesIn(LoadCases()),
                                            ::testing::Values(std::size_t{1}, std::size_t{3}, std::size_t{4096})),
                         [](const auto& info) {
                           return std::get<0>(info.param).name + "_chunk" + std::to_string(std::get<1>(info.param));
                         });

TEST(SRecordLoadFile, MissingFileFailsWithErasedImage) {
  TempDir dir;
  ImageBuffer().fill(0x00);
  EXPECT_EQ(LoadSRecordFile(dir.Path("missing.mot"), MessagePump{}), -1);
  ExpectImage({});
}

TEST(SRecordLoadFile, DirectoryFails) {
  TempDir dir;
  const std::string sub = dir.Path("folder.mot");
  ASSERT_TRUE(std::filesystem::create_directory(sub));
  EXPECT_EQ(LoadSRecordFile(sub, MessagePump{}), -1);
}

TEST(SRecordLoadFile, LargeImageSpanningManyReads) {
  // Every address once, in records of 32 bytes, with CR LF: well over one default read.
  std::string text = "S00600004844521B\r\n";
  for (std::uint32_t address = 0; address < kImageSize; address += 32) {
    char body[80];
    int n = std::snprintf(body, sizeof body, "S325%08X", static_cast<unsigned>(address));
    for (int i = 0; i < 32; ++i) {
      n += std::snprintf(body + n, sizeof body - static_cast<std::size_t>(n), "%02X",
                         static_cast<unsigned>((address + static_cast<std::uint32_t>(i)) * 7 & 0xFF));
    }
    text += Rec(body) + "\r\n";
  }
  text += "S70500000000FA\r\n";
  TempDir dir;
  const std::string path = dir.Write("large.mot", text);
  EXPECT_EQ(LoadSRecordFile(path, MessagePump{}), static_cast<std::int32_t>(kImageSize));
  for (std::size_t i = 0; i < kImageSize; ++i) {
    ASSERT_EQ(ImageBuffer()[i], static_cast<std::uint8_t>(i * 7 & 0xFF)) << "address " << i;
  }
}

// The file is shared with other readers only while the load holds it, and released on every path.
struct LockCase {
  const char* name;
  testing::HoldAs other_lock;  // how someone else holds the file before the load starts
  std::string text;
  std::int32_t length;
};

void PrintTo(const LockCase& c, std::ostream* os) { *os << c.name; }

class SRecordLockTest : public ::testing::TestWithParam<LockCase> {};

TEST_P(SRecordLockTest, SharesWithReadersOnly) {
  const LockCase& c = GetParam();
  TempDir dir;
  const std::string path = dir.Write("locked.mot", c.text);
  std::optional<OtherLockHolder> other;
  if (c.other_lock != testing::kNoHolder) {
    other.emplace(path, c.other_lock);
    ASSERT_TRUE(other->held);
  }
  int pumps = 0;
  const std::int32_t length = LoadSRecordFile(path, [&] {
    ++pumps;
    // While the load holds the file, another reader gets in and a writer does not.
    EXPECT_TRUE(OtherLockHolder(path, testing::kReader).held);
    EXPECT_FALSE(OtherLockHolder(path, testing::kWriter).held);
  });
  EXPECT_EQ(length, c.length);
  other.reset();
  EXPECT_TRUE(OtherLockHolder(path, testing::kWriter).held) << "the load left the file held";
}

INSTANTIATE_TEST_SUITE_P(
    Holders, SRecordLockTest,
    ::testing::Values(LockCase{"Free", testing::kNoHolder, Rec("S1040000AA") + "\n", 1},
                      LockCase{"OtherReader", testing::kReader, Rec("S1040000AA") + "\n", 1},
                      LockCase{"OtherWriter", testing::kWriter, Rec("S1040000AA") + "\n", -1},
                      LockCase{"FailedLoadReleases", testing::kNoHolder, Rec("S1040000AA") + "\nbad line\n", -1},
                      LockCase{"TerminatedLoadReleases", testing::kNoHolder, Rec("S1040000AA") + "\nS9030000FC\n", 1}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace zq::image

namespace zq::image {
namespace {

// The stop test runs between pieces of the file, also inside one long line, and a stop ends the
// load at once with its own reason; the per-line pump is not called for a line not yet ended.
TEST(SRecordLoadFile, StopsBetweenPiecesInsideALongLine) {
  testing::TempDir dir;
  const std::string path = dir.Write("long.mot", "S1" + std::string(100000, '0') + "\n");
  int asked = 0;
  int pumps = 0;
  LoadReport report;
  LoadOptions options;
  options.pump = [&] { ++pumps; };
  options.keep_going = [&] { return ++asked < 3; };
  options.piece_bytes = 4096;
  options.report = &report;
  EXPECT_EQ(LoadSRecordFile(path, options), -1);
  EXPECT_EQ(report.problem, LoadProblem::kStopped);
  EXPECT_EQ(asked, 3);
  EXPECT_EQ(pumps, 0);
}

}  // namespace
}  // namespace zq::image

namespace zq::image {
namespace {

// The strict load: every record checked in full, record counts checked, a termination record
// required. The first bad line is named; the same file loads as before without strict.
struct StrictCase {
  std::string name;
  std::string text;
  std::int32_t length;  // expected result with strict
  LoadProblem problem;
  std::uint64_t line;
  std::int32_t lenient_length;  // the result of the same file without strict
};

void PrintTo(const StrictCase& c, std::ostream* os) { *os << c.name; }

std::vector<StrictCase> StrictCases() {
  const LoadProblem ok = LoadProblem::kNone;
  const LoadProblem invalid = LoadProblem::kInvalidRecord;
  const std::string header = Rec("S0060000484452") + "\n";
  const std::string a0 = Rec("S1040000AA") + "\n";
  const std::string b1 = Rec("S1040001BB") + "\n";
  const std::string end = Rec("S9030000") + "\n";
  return {
      // Good files: every record type with its own address length, counts that match.
      {"HeaderDataCountEnd", header + a0 + b1 + Rec("S5030002") + "\n" + end, 2, ok, 0, 2},
      {"S2S3S6S8",
       Rec("S206000100AABB") + "\n" + Rec("S30600000200CC") + "\n" + Rec("S604000002") + "\n" + Rec("S804000000") +
           "\n",
       0x201, ok, 0, 0x201},
      {"S7EndsAndNothingAfterIsRead", a0 + Rec("S70500000000") + "\nnot a record\n", 1, ok, 0, 1},
      {"CountBeforeAnyData", Rec("S5030000") + "\n" + a0 + end, 1, ok, 0, 1},
      {"LowerCaseDigits", Rec("S104000aab") + "\n" + end, 0xB, ok, 0, 0xB},

      // Checksums.
      {"WrongChecksum", a0 + "S1040001BB00\n" + end, -1, LoadProblem::kChecksum, 2, 2},
      {"WrongHeaderChecksum", "S0060000484452FF\n" + a0 + end, -1, LoadProblem::kChecksum, 1, 1},
      {"WrongTerminationChecksum", a0 + "S9030000FF\n", -1, LoadProblem::kChecksum, 2, 1},

      // Record counts.
      {"CountTooHigh", a0 + Rec("S5030002") + "\n" + end, -1, LoadProblem::kRecordCount, 2, 1},
      {"CountTooLow", a0 + b1 + Rec("S5030001") + "\n" + end, -1, LoadProblem::kRecordCount, 3, 2},
      {"S6CountWrong", a0 + Rec("S604000000") + "\n" + end, -1, LoadProblem::kRecordCount, 2, 1},

      // Lengths: the count against the characters on the line, and each type's address length.
      {"CountOneTooBig", a0 + "S1050001BB3E\n" + end, -1, invalid, 2, 3},
      {"CountTooSmall", a0 + "S1040001BBCC43\n" + end, -1, invalid, 2, 2},
      {"CharacterAfterTheChecksum", a0 + Rec("S1040001BB") + "x\n" + end, -1, invalid, 2, 2},
      {"OddNumberOfDigits", a0 + "S1040001BB4\n" + end, -1, invalid, 2, 2},
      {"NonHexInTheData", "S1040000AG50\n" + end, -1, invalid, 1, -1},
      {"NoRoomForTheAddress", Rec("S10200") + "\n" + a0 + end, -1, invalid, 1, 252},
      {"S5WithData", a0 + Rec("S504000100") + "\n" + end, -1, invalid, 2, 1},
      {"S9WithAThreeByteAddress", a0 + Rec("S904000000") + "\n", -1, invalid, 2, 1},
      {"S8WithATwoByteAddress", a0 + Rec("S8030000") + "\n", -1, invalid, 2, 1},
      {"ReservedS4", a0 + Rec("S4030000") + "\n" + end, -1, invalid, 2, 1},
      {"HeaderWithText", "S00F0000hello, world!!\n" + a0 + end, -1, invalid, 1, 1},
      {"LineLongerThanAnyRecord", a0 + "S1FF0001" + std::string(600, '0') + "\n" + end, -1, invalid, 2, 253},

      // The end of the file.
      {"NoTermination", a0 + b1, -1, LoadProblem::kNoEndRecord, 0, 2},
      {"CutInsideTheLastLine", a0 + b1 + "S9030", -1, invalid, 3, 2},
      {"CtrlZBeforeTheTermination", a0 + "\x1A" + end, -1, LoadProblem::kNoEndRecord, 0, 1},
      {"NoDataStaysNoData", header + end, -1, LoadProblem::kNoData, 0, -1},
  };
}

class SRecordStrictTest : public ::testing::TestWithParam<std::tuple<StrictCase, std::size_t>> {};

TEST_P(SRecordStrictTest, NamesTheFirstBadLine) {
  const auto& [c, chunk] = GetParam();
  TempDir dir;
  const std::string path = dir.Write("case.mot", c.text);
  LoadReport report;
  LoadOptions options;
  options.piece_bytes = chunk;
  options.report = &report;
  options.strict = true;
  EXPECT_EQ(LoadSRecordFile(path, options), c.length);
  EXPECT_EQ(report.problem, c.problem);
  EXPECT_EQ(report.line, c.line);
  options.strict = false;
  EXPECT_EQ(LoadSRecordFile(path, options), c.lenient_length);
}

INSTANTIATE_TEST_SUITE_P(Cases, SRecordStrictTest,
                         ::testing::Combine(::testing::ValuesIn(StrictCases()),
                                            ::testing::Values(std::size_t{1}, std::size_t{4096})),
                         [](const auto& info) {
                           return std::get<0>(info.param).name + "_chunk" + std::to_string(std::get<1>(info.param));
                         });

}  // namespace
}  // namespace zq::image
