// The REGEDIT4 file format: what each kind of value line reads as, which files are refused, and that
// writing our values leaves every other line of the file exactly as it was.

#include "app/settings/reg_file.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace zq::app {
namespace {

constexpr char kKey[] = "HKEY_CURRENT_USER\\Software\\Test";

RegValue Bytes(std::uint32_t type, std::vector<std::uint8_t> data) { return {type, std::move(data)}; }

struct LineCase {
  const char* line;                  // one value line (or lines) inside [kKey]
  std::optional<RegValue> expected;  // nullopt: the file is refused
};

void PrintTo(const LineCase& c, std::ostream* os) { *os << c.line; }

class RegFileLineTest : public ::testing::TestWithParam<LineCase> {};

TEST_P(RegFileLineTest, ReadsValueOrRefusesFile) {
  const std::string text = std::string("REGEDIT4\n\n[") + kKey + "]\n" + GetParam().line + "\n";
  const auto file = RegFile::Parse(text);
  if (!GetParam().expected) {
    EXPECT_FALSE(file.has_value()) << GetParam().line;
    return;
  }
  ASSERT_TRUE(file.has_value()) << GetParam().line;
  EXPECT_EQ(file->Find(kKey, "V"), GetParam().expected) << GetParam().line;
}

INSTANTIATE_TEST_SUITE_P(
    Lines, RegFileLineTest,
    ::testing::Values(LineCase{R"("V"="COM1")", MakeTextValue("COM1")}, LineCase{R"("V"="")", Bytes(kRegSz, {0})},
                      LineCase{R"("v" = "a\\b\"c" ; comment)", MakeTextValue("a\\b\"c")},
                      LineCase{R"("V"=dword:0000001F)", Bytes(kRegDword, {0x1f, 0, 0, 0})},
                      LineCase{R"("V"=dword:1)", Bytes(kRegDword, {1, 0, 0, 0})},
                      LineCase{R"("V"=hex:01,ff,0A)", Bytes(kRegBinary, {1, 0xff, 0x0a})},
                      LineCase{R"("V"=hex:)", Bytes(kRegBinary, {})},
                      LineCase{R"("V"=hex(2):25,48,25,00)", Bytes(kRegExpandSz, {'%', 'H', '%', 0})},
                      LineCase{R"("V"=hex(1):)", Bytes(kRegSz, {})}, LineCase{R"("V"=hex(b):01)", Bytes(11, {1})},
                      LineCase{"\"V\"=hex:01,02,\\\n  03,04", Bytes(kRegBinary, {1, 2, 3, 4})},
                      // Refused: deletion entries, broken quoting or escapes, bad hex, unknown forms.
                      LineCase{R"("V"=-)", std::nullopt}, LineCase{R"("V"="open)", std::nullopt},
                      LineCase{R"("V"="C:\dir")", std::nullopt}, LineCase{R"("V"="a" b)", std::nullopt},
                      LineCase{R"("V"=hex:1g)", std::nullopt}, LineCase{R"("V"=hex:123)", std::nullopt},
                      LineCase{R"("V"=hex:01,,02)", std::nullopt}, LineCase{R"("V"=hex(zz):01)", std::nullopt},
                      LineCase{R"("V"=dword:123456789)", std::nullopt}, LineCase{R"("V"=word:1)", std::nullopt},
                      LineCase{R"(V="x")", std::nullopt},
                      LineCase{"[-HKEY_CURRENT_USER\\Software\\Test]", std::nullopt}));

TEST(RegFileTest, RefusesFilesOfAnotherForm) {
  EXPECT_FALSE(RegFile::Parse(""));
  EXPECT_FALSE(RegFile::Parse("Windows Registry Editor Version 5.00\n\n[HKEY_CURRENT_USER\\X]\n"));
  EXPECT_FALSE(RegFile::Parse("\x01\x02garbage"));
  // A value before any key.
  EXPECT_FALSE(RegFile::Parse("REGEDIT4\n\"V\"=\"x\"\n"));
  EXPECT_TRUE(RegFile::Parse("\xEF\xBB\xBFREGEDIT4\r\n"));
}

TEST(RegFileTest, LastDefinitionCountsAndMatchingIgnoresCase) {
  const auto file = RegFile::Parse(
      "REGEDIT4\n[HKEY_CURRENT_USER\\Software\\Test]\n\"V\"=\"first\"\n"
      "[hkey_current_user\\software\\TEST]\n\"v\"=\"second\"\n");
  ASSERT_TRUE(file);
  EXPECT_EQ(file->Find(kKey, "V"), MakeTextValue("second"));
  EXPECT_FALSE(file->Find(kKey, "W"));
  EXPECT_FALSE(file->Find("HKEY_CURRENT_USER\\Software", "V"));
}

TEST(RegFileTest, SettingValuesKeepsEveryOtherLine) {
  const std::string before =
      "REGEDIT4\r\n"
      "\r\n"
      "; kept by hand\r\n"
      "[HKEY_CURRENT_USER\\Software\\Other]\r\n"
      "\"Port\"=\"COM9\"\r\n"
      "\"Blob\"=hex:01,02,\\\r\n"
      "   03\r\n"
      "\r\n"
      "[HKEY_CURRENT_USER\\Software\\Test]\r\n"
      "\"Keep\"=dword:00000002\r\n"
      "\"Port\"=\"COM1\"   ; old\r\n"
      "\r\n"
      "[HKEY_CURRENT_USER\\Software\\Tail]\r\n"
      "@=\"default\"\r\n";
  auto file = RegFile::Parse(before);
  ASSERT_TRUE(file);
  file->Set(kKey, "port", MakeTextValue("COM2"));
  file->Set(kKey, "LastFile", MakeTextValue("C:\\a \"b\".mot"));
  // Only the value that was set changes (its comment goes with it), and the new one follows the key's
  // last value.
  std::string after = before;
  const std::string old_port = "\"Port\"=\"COM1\"   ; old\r\n";
  after.replace(after.find(old_port), old_port.size(),
                "\"port\"=\"COM2\"\r\n\"LastFile\"=\"C:\\\\a \\\"b\\\".mot\"\r\n");
  EXPECT_EQ(file->Serialize(), after);
  EXPECT_EQ(file->Find("HKEY_CURRENT_USER\\Software\\Other", "Port"), MakeTextValue("COM9"));
}

TEST(RegFileTest, AddsMissingKeyAtTheEnd) {
  auto file = RegFile::Parse("REGEDIT4\n[HKEY_CURRENT_USER\\A]\n\"x\"=\"1\"");
  ASSERT_TRUE(file);
  file->Set(kKey, "V", MakeTextValue("v"));
  EXPECT_EQ(file->Serialize(),
            "REGEDIT4\n[HKEY_CURRENT_USER\\A]\n\"x\"=\"1\"\n\n[" + std::string(kKey) + "]\n\"V\"=\"v\"\n");
}

// A backslash continues a line only inside hex data: one at the end of a comment or of another kind
// of value must not swallow the next value line.
struct ContinuationCase {
  const char* lines;  // value lines inside [kKey], followed by "W"="next"
  RegValue v;
};

void PrintTo(const ContinuationCase& c, std::ostream* os) { *os << c.lines; }

class RegFileContinuationTest : public ::testing::TestWithParam<ContinuationCase> {};

TEST_P(RegFileContinuationTest, NextValueLineIsKept) {
  const std::string text = std::string("REGEDIT4\n[") + kKey + "]\n" + GetParam().lines + "\n\"W\"=\"next\"\n";
  const auto file = RegFile::Parse(text);
  ASSERT_TRUE(file.has_value());
  EXPECT_EQ(file->Find(kKey, "V"), GetParam().v);
  EXPECT_EQ(file->Find(kKey, "W"), MakeTextValue("next"));
  EXPECT_EQ(file->Serialize(), text);
}

INSTANTIATE_TEST_SUITE_P(
    Lines, RegFileContinuationTest,
    ::testing::Values(ContinuationCase{R"("V"="COM2" ; from C:\)", MakeTextValue("COM2")},
                      ContinuationCase{R"("V"="C:\\")", MakeTextValue("C:\\")},
                      ContinuationCase{R"("V"=dword:00000001 ; \)", Bytes(kRegDword, {1, 0, 0, 0})},
                      ContinuationCase{R"("V"=hex:01 ; C:\)", Bytes(kRegBinary, {1})},
                      // Inside hex data the backslash continues, also when a comment follows it.
                      ContinuationCase{"\"V\"=hex:01,\\ ; more below\n  02", Bytes(kRegBinary, {1, 2})},
                      ContinuationCase{"\"V\"=hex(2):41,\\\n  42,\\\n  00 ; ends here \\",
                                       Bytes(kRegExpandSz, {'A', 'B', 0})}));

// Each line goes back with the line end it was read with; lines that we add take the format line's.
struct LineEndCase {
  const char* name;
  std::string before;
  std::string after;  // after setting Port to COM2 and adding LastFile
};

void PrintTo(const LineEndCase& c, std::ostream* os) { *os << c.name; }

class RegFileLineEndTest : public ::testing::TestWithParam<LineEndCase> {};

TEST_P(RegFileLineEndTest, LineEndsGoBackAsRead) {
  auto file = RegFile::Parse(GetParam().before);
  ASSERT_TRUE(file.has_value());
  EXPECT_EQ(file->Find(kKey, "Port"), MakeTextValue("COM1"));
  EXPECT_EQ(file->Serialize(), GetParam().before);
  file->Set(kKey, "Port", MakeTextValue("COM2"));
  file->Set(kKey, "LastFile", MakeTextValue("f"));
  EXPECT_EQ(file->Serialize(), GetParam().after);
}

const std::string kSection = std::string("[") + kKey + "]";

INSTANTIATE_TEST_SUITE_P(
    Files, RegFileLineEndTest,
    ::testing::Values(
        LineEndCase{"CrCrLf", "REGEDIT4\r\r\n\r\r\n" + kSection + "\r\r\n\"Port\"=\"COM1\"\r\r\n",
                    "REGEDIT4\r\r\n\r\r\n" + kSection + "\r\r\n\"Port\"=\"COM2\"\r\r\n\"LastFile\"=\"f\"\r\r\n"},
        LineEndCase{"MixedCrLfAndLf", "REGEDIT4\r\n\n" + kSection + "\r\n\"Port\"=\"COM1\"\n; note\r\n",
                    "REGEDIT4\r\n\n" + kSection + "\r\n\"Port\"=\"COM2\"\n\"LastFile\"=\"f\"\r\n; note\r\n"},
        LineEndCase{"NoLineEndAtTheEnd", "REGEDIT4\n" + kSection + "\n\"Port\"=\"COM1\"",
                    "REGEDIT4\n" + kSection + "\n\"Port\"=\"COM2\"\n\"LastFile\"=\"f\"\n"},
        LineEndCase{"Utf8MarkAndCrAtTheEnd", "\xEF\xBB\xBFREGEDIT4\r\n" + kSection + "\r\n\"Port\"=\"COM1\"\r",
                    "\xEF\xBB\xBFREGEDIT4\r\n" + kSection + "\r\n\"Port\"=\"COM2\"\r\n\"LastFile\"=\"f\"\r\n"}),
    [](const auto& info) { return std::string(info.param.name); });

// Every value that we write must read back as the same value.
class RegFileRoundTripTest : public ::testing::TestWithParam<RegValue> {};

TEST_P(RegFileRoundTripTest, WrittenValueReadsBackUnchanged) {
  RegFile file = RegFile::Empty();
  file.Set(kKey, "V", GetParam());
  const auto again = RegFile::Parse(file.Serialize());
  ASSERT_TRUE(again) << file.Serialize();
  EXPECT_EQ(again->Find(kKey, "V"), GetParam()) << file.Serialize();
}

std::vector<std::uint8_t> Counting(std::size_t n) {
  std::vector<std::uint8_t> v(n);
  for (std::size_t i = 0; i < n; ++i) v[i] = static_cast<std::uint8_t>(i * 7);
  return v;
}

INSTANTIATE_TEST_SUITE_P(Values, RegFileRoundTripTest,
                         ::testing::Values(MakeTextValue(""), MakeTextValue("/home/u/prog.mot"),
                                           MakeTextValue("quote\" and back\\slash;=[x]"),
                                           // A line break or a zero inside a text cannot go between quotes.
                                           MakeTextValue("/tmp/new\nline.mot"), MakeTextValue(std::string("a\0b", 3)),
                                           MakeTextValue("\xE5\x90\x8D\xE5\x89\x8D.bin"),
                                           Bytes(kRegSz, {'n', 'o', 'z'}), Bytes(kRegSz, {}),
                                           Bytes(kRegDword, {1, 2, 3, 4}), Bytes(kRegDword, {1, 2}),
                                           Bytes(kRegBinary, Counting(100)), Bytes(kRegExpandSz, {'%', 'X', '%', 0}),
                                           Bytes(0x20000000, {0xaa})));

}  // namespace
}  // namespace zq::app
