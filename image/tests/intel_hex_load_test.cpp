// The Intel HEX load: a table of good and bad records, inline, each read from a file in one piece
// and in tiny pieces; the reason and line number of every failure.

#include "image/intel_hex_load.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

#include "image/image_buffer.h"
#include "image/tests/test_files.h"

namespace zq::image {
namespace {

using testing::ExpectImage;
using testing::Stored;
using testing::TempDir;

// A record line from its text without the checksum (":" count offset type data): appends the
// correct checksum and LF, so that the cases show their fields as written while staying valid.
std::string Hex(std::string_view body) {
  // The sum starts at index 1, past the colon, and takes two digits at a time. For ":01000000AA"
  // it is 01 + AA = AB, so the checksum is 55 and all bytes of the finished record add up to 00
  // modulo 256. A digit left without a partner is not summed.
  unsigned sum = 0;
  for (std::size_t i = 1; i + 1 < body.size(); i += 2) {
    sum += static_cast<unsigned>(std::stoul(std::string(body.substr(i, 2)), nullptr, 16));
  }
  char checksum[3];
  // The outer mask matters when the low byte of the sum is 00: 0x100 - 0 would print as "100",
  // which the three-character buffer would cut to "10". Masked, it gives the correct "00".
  std::snprintf(checksum, sizeof checksum, "%02X", (0x100u - (sum & 0xFFu)) & 0xFFu);
  return std::string(body) + checksum + "\n";
}

// Its bytes before the checksum add up to 01, hence FF. Written out in full, so the cases do not
// depend on Hex for their end record.
const std::string kEnd = ":00000001FF\n";

struct HexCase {
  std::string name;
  std::string text;
  // -1 stands for a failed load. Otherwise it is one past the highest address stored, not the
  // number of bytes: two bytes at 0x10 give 0x12.
  std::int32_t length;  // expected result
  // Also filled for failing cases, because bytes of records accepted before the bad one stay in
  // the image.
  std::vector<Stored> stored;
  // One for each record accepted before the end record, address records and empty data records
  // included. Neither the end record nor the record that fails is counted.
  int pumps;            // expected calls of the message pump
  LoadProblem problem;  // expected reason
  // Counted from 1. It is 0 on success and for failures that belong to no single record, such as a
  // missing end record or a file without data.
  std::uint64_t line;   // and its line, for a bad record
};

// GoogleTest finds this by argument-dependent lookup and shows the case name in failure messages
// instead of the raw bytes of the struct.
void PrintTo(const HexCase& c, std::ostream* os) { *os << c.name; }

std::vector<HexCase> HexCases() {
  const LoadProblem ok = LoadProblem::kNone;
  const LoadProblem invalid = LoadProblem::kInvalidRecord;
  // A complete line of 14 characters, ":01000000AA55" and LF. The cases rely on that layout: index
  // 13 is the LF, so inserting there makes CR LF, and dropping the last character leaves the
  // record without its line end.
  const std::string a0 = Hex(":01000000AA");
  // The two bases differ at offset FFFF. Segment 0100 gives base 0x1000, so the first byte goes to
  // 0x10FFF and the second wraps to offset 0, at 0x1000. With linear base 0 the second byte
  // carries on to 0x10000. The bounds cases turn on 0x20000, the image size: segment 2000 starts
  // exactly there, and two bytes at 0x1FFFF would end at 0x20001, so neither is stored.
  return {
      // Main paths and the image length: one past the highest byte stored.
      {"OneByteAtZero", a0 + kEnd, 1, {{0, {0xAA}}}, 1, ok, 0},
      {"LowerCaseDigits", Hex(":02001000abcd") + kEnd, 0x12, {{0x10, {0xAB, 0xCD}}}, 1, ok, 0},
      {"OutOfOrderOverlappingLaterWins",
       Hex(":03001000010203") + Hex(":02000000AABB") + Hex(":02001100EEFF") + kEnd,
       0x13,
       {{0, {0xAA, 0xBB}}, {0x10, {0x01, 0xEE, 0xFF}}},
       3,
       ok,
       0},
      {"EmptyDataRecordStoresNothing", Hex(":00002000") + a0 + kEnd, 1, {{0, {0xAA}}}, 2, ok, 0},
      {"CrLfAndEndOfFileEndsReading",
       Hex(":01000000AA").insert(13, "\r") + kEnd + "garbage after the end\n" + Hex(":01000100BB"),
       1,
       {{0, {0xAA}}},
       1,
       ok,
       0},
      {"CtrlZAfterTheEnd", a0 + kEnd + "\x1A", 1, {{0, {0xAA}}}, 1, ok, 0},

      // Addressing: 04 linear, 02 segment, 03 and 05 unused.
      {"ExtendedLinear",
       Hex(":020000040001") + Hex(":02FFF000AABB") + kEnd,
       0x1FFF2,
       {{0x1FFF0, {0xAA, 0xBB}}},
       2,
       ok,
       0},
      {"ExtendedSegment", Hex(":020000021000") + Hex(":01000000CC") + kEnd, 0x10001, {{0x10000, {0xCC}}}, 2, ok, 0},
      {"SegmentOffsetWrapsWithinTheSegment",
       Hex(":020000020100") + Hex(":02FFFF00AABB") + kEnd,
       0x10FFF + 1,
       {{0x1000, {0xBB}}, {0x10FFF, {0xAA}}},
       2,
       ok,
       0},
      {"LinearOffsetCarriesIntoTheNext64KiB",
       Hex(":020000040000") + Hex(":02FFFF00AABB") + kEnd,
       0x10001,
       {{0xFFFF, {0xAA, 0xBB}}},
       2,
       ok,
       0},
      {"LinearBaseBackToZero",
       Hex(":020000040001") + Hex(":01000000AA") + Hex(":020000040000") + Hex(":01000000BB") + kEnd,
       0x10001,
       {{0, {0xBB}}, {0x10000, {0xAA}}},
       4,
       ok,
       0},
      {"StartAddressRecordsUnused",
       Hex(":0400000300000100") + a0 + Hex(":0400000500000100") + kEnd,
       1,
       {{0, {0xAA}}},
       3,
       ok,
       0},

      // Bounds: checked before any byte of the record is stored, with the record's line.
      {"LastFlashByteAccepted",
       Hex(":020000040001") + Hex(":01FFFF00AA") + kEnd,
       131072,
       {{0x1FFFF, {0xAA}}},
       2,
       ok,
       0},
      {"RecordReachingPastFlashFailsBeforeStoring",
       a0 + Hex(":020000040001") + Hex(":02FFFF00BBCC") + kEnd,
       -1,
       {{0, {0xAA}}},
       2,
       LoadProblem::kBeyondImage,
       3},
      {"SegmentPastFlash", Hex(":020000022000") + a0 + kEnd, -1, {}, 1, LoadProblem::kBeyondImage, 2},
      {"HighLinearBase", Hex(":02000004FFFF") + Hex(":01FFFF00AA") + kEnd, -1, {}, 1, LoadProblem::kBeyondImage, 2},

      // Checksums and lengths.
      {"WrongChecksum", ":01000000AA00\n" + kEnd, -1, {}, 0, LoadProblem::kChecksum, 1},
      {"ChecksumOnTheSecondLine", a0 + ":01000100BB00\n" + kEnd, -1, {{0, {0xAA}}}, 1, LoadProblem::kChecksum, 2},
      {"CountLargerThanTheData", Hex(":02000000AA") + kEnd, -1, {}, 0, invalid, 1},
      {"CountSmallerThanTheData", Hex(":01000000AABB") + kEnd, -1, {}, 0, invalid, 1},
      {"OddNumberOfDigits", ":01000000AA5\n" + kEnd, -1, {}, 0, invalid, 1},
      {"TooShortForAnyRecord", ":00000001\n", -1, {}, 0, invalid, 1},
      {"NonHexDigit", ":0100000GAA4F\n" + kEnd, -1, {}, 0, invalid, 1},
      {"TrailingBlank", a0.substr(0, a0.size() - 1) + " \n" + kEnd, -1, {}, 0, invalid, 1},

      // Marks and types.
      {"MissingColon", "01000000AA55\n" + kEnd, -1, {}, 0, invalid, 1},
      {"SpaceBeforeColon", " " + a0 + kEnd, -1, {}, 0, invalid, 1},
      {"BlankLineBetweenRecords", a0 + "\n" + kEnd, -1, {{0, {0xAA}}}, 1, invalid, 2},
      {"SRecordsAreNotIntelHex", "S1040000AA51\nS9030000FC\n", -1, {}, 0, invalid, 1},
      {"UnknownType", Hex(":0100000699") + kEnd, -1, {}, 0, invalid, 1},
      {"EndOfFileWithData", a0 + Hex(":01000001AA"), -1, {{0, {0xAA}}}, 1, invalid, 2},
      {"ExtendedLinearWithWrongLength", Hex(":0100000401") + kEnd, -1, {}, 0, invalid, 1},
      {"ExtendedSegmentWithAnOffset", Hex(":020010021000") + kEnd, -1, {}, 0, invalid, 1},
      {"StartAddressWithWrongLength", Hex(":020000050000") + kEnd, -1, {}, 0, invalid, 1},

      // The end of the file.
      {"NoEndOfFileRecord", a0 + Hex(":01000100BB"), -1, {{0, {0xAA, 0xBB}}}, 2, LoadProblem::kNoEndRecord, 0},
      {"CtrlZBeforeTheEnd", a0 + "\x1A" + kEnd, -1, {{0, {0xAA}}}, 1, LoadProblem::kNoEndRecord, 0},
      {"OnlyTheEnd", kEnd, -1, {}, 0, LoadProblem::kNoData, 0},
      {"EmptyFile", "", -1, {}, 0, LoadProblem::kNoData, 0},
  };
}

// The second element of the tuple is the piece size for reading the file.
class IntelHexLoadTest : public ::testing::TestWithParam<std::tuple<HexCase, std::size_t>> {};

TEST_P(IntelHexLoadTest, LoadsAsTheRulesSay) {
  const auto& [c, chunk] = GetParam();
  TempDir dir;
  const std::string path = dir.Write("case.hex", c.text);
  ImageBuffer().fill(0x00);  // left over from an earlier run: the load must erase it
  int pumps = 0;
  LoadReport report;
  LoadOptions options;
  options.pump = [&] { ++pumps; };
  options.piece_bytes = chunk;
  options.report = &report;
  // The load must run before the other checks, since it fills the report, the pump count and the
  // shared image buffer that they read.
  EXPECT_EQ(LoadIntelHexFile(path, options), c.length);
  EXPECT_EQ(report.problem, c.problem);
  EXPECT_EQ(report.line, c.line);
  EXPECT_EQ(pumps, c.pumps);
  ExpectImage(c.stored);
}

// Pieces of 1 and 3 bytes split records, and the CR LF pair, across reads. 4096 is larger than any
// text in the table, so there the whole file fits in one piece.
INSTANTIATE_TEST_SUITE_P(Cases, IntelHexLoadTest,
                         ::testing::Combine(::testing::ValuesIn(HexCases()),
                                            ::testing::Values(std::size_t{1}, std::size_t{3}, std::size_t{4096})),
                         [](const auto& info) {
                           // The piece size makes the names of one case's three runs distinct.
                           // Test names must be unique and may hold only letters, digits and
                           // underscores, so case names need to keep to that as well.
                           return std::get<0>(info.param).name + "_chunk" + std::to_string(std::get<1>(info.param));
                         });

TEST(IntelHexLoadFile, MissingFileFailsWithErasedImageAndItsReason) {
  TempDir dir;
  // Non-erased content, so that the last check can tell an erased buffer from one left untouched
  // when the file cannot be opened.
  ImageBuffer().fill(0x00);
  LoadReport report;
  LoadOptions options;
  options.report = &report;
  EXPECT_EQ(LoadIntelHexFile(dir.Path("missing.hex"), options), -1);
  EXPECT_EQ(report.problem, LoadProblem::kMissing);
  ExpectImage({});
}

TEST(IntelHexLoadFile, HeldAsTheSRecordLoadHoldsItsFile) {
  TempDir dir;
  const std::string path = dir.Write("held.hex", Hex(":01000000AA") + kEnd);
  LoadOptions options;
  // The writer further down holds the file during the whole call, so waiting for it could not
  // succeed and would only delay the test.
  options.lock_wait = std::chrono::milliseconds{0};
  // The pump runs in the middle of the load, after the record is accepted, which lets the test
  // probe the lock while it is held. Each probe is a temporary that gives up its own hold at the
  // end of its statement.
  options.pump = [&] {
    // While the load holds the file, another reader gets in and a writer does not.
    EXPECT_TRUE(testing::OtherLockHolder(path, testing::kReader).held);
    EXPECT_FALSE(testing::OtherLockHolder(path, testing::kWriter).held);
  };
  EXPECT_EQ(LoadIntelHexFile(path, options), 1);
  {
    // The inner block ends this hold before the final probe, which would otherwise be refused
    // because of the test's own writer.
    testing::OtherLockHolder writer(path, testing::kWriter);
    ASSERT_TRUE(writer.held);
    EXPECT_EQ(LoadIntelHexFile(path, options), -1);
  }
  // Reached after one successful and one refused load, so it covers release on both paths.
  EXPECT_TRUE(testing::OtherLockHolder(path, testing::kWriter).held) << "the load left the file held";
}

TEST(IntelHexLoadFile, StopsBetweenPiecesInsideALongLine) {
  TempDir dir;
  // 100002 bytes, about 25 pieces of 4096, with the only line end in the last one. The stop
  // therefore comes long before the line could be judged as a record.
  const std::string path = dir.Write("long.hex", ":" + std::string(100000, '0') + "\n");
  int asked = 0;
  LoadReport report;
  LoadOptions options;
  // True for the first two questions and false for the third. The final count of exactly 3 shows
  // that the load does not ask again once told to stop.
  options.keep_going = [&] { return ++asked < 3; };
  options.piece_bytes = 4096;
  options.report = &report;
  EXPECT_EQ(LoadIntelHexFile(path, options), -1);
  // The reason separates a stop from a bad record, as both return -1.
  EXPECT_EQ(report.problem, LoadProblem::kStopped);
  EXPECT_EQ(asked, 3);
}

}  // namespace
}  // namespace zq::image
