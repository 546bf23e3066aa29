// zq5826-coff2elf on a real program linked by gcc-h8300-hms with -gstabs (examples/c_debug): the
// ELF file against what binutils' objdump says of the COFF file and readelf of the ELF file, GDB
// for the H8 reading it (functions, lines, types, locals, data), and a table of bad input files.
#include <gtest/gtest.h>

#include <cstdint>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "tools/zq5826-coff2elf/tests/h8_gdb.h"
#include "tools/zq5826-sim/sim_child.h"

namespace {

using zq::sim::testing::ChildProgram;
using zq::sim::testing::PrivateFolder;
using zq::sim::testing::ReadBytes;
using zq::sim::testing::ReadText;

// A finished child process: its exit status, and what it printed as Out() followed by Log(), so
// one string can be searched for a result or a message.
struct Ran {
  int status;
  std::string output;
};

// Waits for the child before reading its output, and copies both texts into the result while the
// folder still exists; the folder goes away when the function returns.
Ran RunProgram(const std::vector<std::string>& args) {
  PrivateFolder folder;
  ChildProgram child(args, folder, "run");
  const int status = child.Wait();
  return {status, child.Out() + child.Log()};
}

Ran Convert(const std::string& in, const std::string& out) { return RunProgram({ZQ_COFF2ELF_PROGRAM, in, out}); }

void WriteBytes(const std::string& path, const std::vector<std::uint8_t>& bytes) {
  std::ofstream(path, std::ios::binary)
      .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

// Reads a big-endian 32-bit field without checking bounds, so at + 3 must lie inside `b`. The
// bytes are widened to unsigned before the shift: 0x80 << 24 as a plain int would not fit.
std::uint32_t Be32(const std::vector<std::uint8_t>& b, std::size_t at) {
  return std::uint32_t{b[at]} << 24 | std::uint32_t{b[at + 1]} << 16 | std::uint32_t{b[at + 2]} << 8 | b[at + 3];
}
// The counterpart of Be32, with the same bounds rule. The shifts are 24, 16, 8 and 0, so
// 0x00FFFFF8 is stored as 00 FF FF F8.
void SetBe32(std::vector<std::uint8_t>& b, std::size_t at, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) b[at + static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(v >> (24 - 8 * i));
}

// A section as `objdump -h` lists it.
struct ObjdumpSection {
  std::string name;
  std::uint32_t size, vma, lma, file_offset;
  bool alloc;
};

// Keeps the rows that match the table format and skips objdump's headings. Output without such
// rows gives an empty list, which the load address test asserts against.
std::vector<ObjdumpSection> ObjdumpSections(const std::string& coff) {
  const Ran run = RunProgram({ZQ_H8_OBJDUMP, "-h", coff});
  // "  2 .data  00000008  00ffef20  00000d5a  00000ea2  2**1", then a line of flags.
  const std::regex row(R"(^\s*\d+\s+(\S+)\s+([0-9a-f]+)\s+([0-9a-f]+)\s+([0-9a-f]+)\s+([0-9a-f]+)\s+2\*\*\d+\s*$)");
  // The pattern admits nothing but hex digits in these columns, so stoul finds a number to
  // convert.
  const auto hex = [](const std::string& text) { return static_cast<std::uint32_t>(std::stoul(text, nullptr, 16)); };
  std::vector<ObjdumpSection> sections;
  std::istringstream lines(run.output);
  std::string line;
  std::smatch m;
  while (std::getline(lines, line)) {
    if (!std::regex_match(line, m, row)) continue;
    // The matches in `m` point into `line`, so the fields must be copied out here, before the next
    // getline overwrites `line`. For the row quoted above this gives size 8, run address 0xffef20,
    // load address 0xd5a and file offset 0xea2.
    ObjdumpSection section{m[1], hex(m[2]), hex(m[3]), hex(m[4]), hex(m[5]), false};
    // This consumes the flags line that belongs to the row just read. If the output ends here,
    // `alloc` stays false.
    if (std::getline(lines, line)) section.alloc = line.find("ALLOC") != std::string::npos;
    sections.push_back(section);
  }
  return sections;
}

// The source line that holds `text` (1-based), from the example's source file.
int SourceLine(const std::string& text) { return zq::coff2elf::testing::SourceLine(ZQ_C_DEBUG_SOURCE, text); }

// Converts the real program afresh for each test into a folder of its own, so the tests share no
// output file.
class Coff2Elf : public ::testing::Test {
 protected:
  // A failed ASSERT here keeps the test body from running, so the tests may take it that elf_ was
  // written.
  void SetUp() override {
    ASSERT_TRUE(folder_.ok());
    const Ran run = Convert(ZQ_C_DEBUG_COFF, elf_);
    ASSERT_EQ(run.status, 0) << run.output;
    // A successful conversion is expected to print nothing at all, not even a note.
    ASSERT_EQ(run.output, "");
  }
  // Must be declared before elf_, whose initialiser uses it: members are initialised in the order
  // of their declaration.
  PrivateFolder folder_;
  const std::string elf_ = folder_ / "c_debug.elf";
};

TEST_F(Coff2Elf, IsAnElfExecutableForTheH8300HWithEachSectionsRunAndLoadAddress) {
  const std::vector<std::uint8_t> elf = ReadBytes(elf_);
  // 52 bytes is the size of a 32-bit ELF header; the fixed offsets read below, up to byte 39,
  // depend on it.
  ASSERT_GE(elf.size(), 52u);
  // The literal is split after \x7f because E is a hex digit too and would be taken into the
  // escape.
  EXPECT_EQ(std::string(elf.begin(), elf.begin() + 7), std::string("\x7f"
                                                                   "ELF\x01\x02\x01"));  // 32-bit, big-endian
  EXPECT_EQ(elf[16] << 8 | elf[17], 2);                                                  // ET_EXEC
  EXPECT_EQ(elf[18] << 8 | elf[19], 46);                                                 // EM_H8_300
  EXPECT_EQ(Be32(elf, 36), 0x00810000u);                                                 // E_H8_MACH_H8300H

  // One PT_LOAD per allocated section with contents or room: run address, load address, sizes.
  const std::vector<ObjdumpSection> sections = ObjdumpSections(ZQ_C_DEBUG_COFF);
  ASSERT_FALSE(sections.empty());
  // Asks for program headers and section headers in one run: the loop searches the LOAD rows, the
  // last check the .bss row. -W keeps a row on one line.
  const Ran headers = RunProgram({"/usr/bin/readelf", "-W", "-l", "-S", elf_});
  bool saw_data = false;
  for (const ObjdumpSection& s : sections) {
    // Sections that take no room in the target's memory, such as the stabs, and empty ones have no
    // LOAD row to look for.
    if (!s.alloc || s.size == 0) continue;
    char row[160];
    // The file offset is left open, as the converter may choose it. A .data of 8 bytes run at
    // 0xffef20 and loaded from 0xd5a must show 0x00ffef20 0x00000d5a 0x00008 0x00008. For .bss the
    // size in the file is 0, while the size in memory stays.
    std::snprintf(row, sizeof row, "LOAD +0x[0-9a-f]+ 0x%08x 0x%08x 0x%05x 0x%05x", s.vma, s.lma,
                  s.name == ".bss" ? 0u : s.size, s.size);
    EXPECT_TRUE(std::regex_search(headers.output, std::regex(row))) << s.name << " as " << row << "\n"
                                                                    << headers.output;
    // Remembers that .data had two different addresses; without such a section, a converter that
    // mixed up run and load address could pass.
    saw_data = saw_data || (s.name == ".data" && s.vma != s.lma);
  }
  EXPECT_TRUE(saw_data) << "the example's .data should run in RAM and load from flash";
  EXPECT_TRUE(std::regex_search(headers.output, std::regex(R"(\.bss +NOBITS +00ffef)"))) << headers.output;
}

// Compares the raw bytes of both sections, then checks the link by which an ELF reader finds the
// strings of .stab.
TEST_F(Coff2Elf, KeepsTheStabsAsTheyAreWithStabLinkedToStabstr) {
  const std::vector<std::uint8_t> coff = ReadBytes(ZQ_C_DEBUG_COFF);
  const std::vector<std::uint8_t> elf = ReadBytes(elf_);
  const Ran headers = RunProgram({"/usr/bin/readelf", "-W", "-S", elf_});
  for (const ObjdumpSection& s : ObjdumpSections(ZQ_C_DEBUG_COFF)) {
    if (s.name != ".stab" && s.name != ".stabstr") continue;
    std::smatch m;
    // The added backslash escapes the dot of the name, and the space after the name keeps .stab
    // from matching .stabstr. The address must be zero; group 1 is the file offset and group 2 the
    // size, both in hex.
    ASSERT_TRUE(std::regex_search(headers.output, m,
                                  std::regex("\\" + s.name + " +PROGBITS +0+ ([0-9a-f]+) ([0-9a-f]+) (\\S+) +(\\d+)")))
        << headers.output;
    const std::size_t offset = std::stoul(m[1], nullptr, 16);
    ASSERT_EQ(std::stoul(m[2], nullptr, 16), s.size);
    // Must come before the comparison, which would otherwise read past the end of `elf` if the
    // offset were wrong.
    ASSERT_LE(offset + s.size, elf.size());
    EXPECT_TRUE(std::equal(coff.begin() + s.file_offset, coff.begin() + s.file_offset + s.size,
                           elf.begin() + static_cast<long>(offset)))
        << s.name;
  }
  std::smatch m;
  // Takes the section number from the brackets, written as [ 7] or [12]. The .stab row must then
  // show entry size 0c, 12 bytes, and that number as its link; the space at the end keeps 1 from
  // matching 12.
  ASSERT_TRUE(std::regex_search(headers.output, m, std::regex(R"(\[ *(\d+)\] \.stabstr )")));
  EXPECT_TRUE(std::regex_search(headers.output, std::regex(R"(\.stab +PROGBITS +\S+ \S+ \S+ 0c +)" + m[1].str() + " ")))
      << headers.output;
}

TEST_F(Coff2Elf, SymbolsKeepCsLeadingUnderscoreWithTypesAndSizes) {
  // The patterns below end in a newline, so a name must match to its end, and a size of [1-9]\d*
  // rules out symbols left with size 0.
  const std::string symbols = RunProgram({"/usr/bin/readelf", "-W", "-s", elf_}).output;
  // GDB's file library takes the underscore off again for H8 ELF files; the GDB test shows it.
  EXPECT_TRUE(std::regex_search(symbols, std::regex(R"( [1-9]\d* FUNC +GLOBAL +DEFAULT +\d+ _main\n)"))) << symbols;
  // LOCAL because add_sample is static in the source, where main is GLOBAL.
  EXPECT_TRUE(std::regex_search(symbols, std::regex(R"( [1-9]\d* FUNC +LOCAL +DEFAULT +\d+ _add_sample\n)")))
      << symbols;
  // struct reading: int, char and a padding byte, long: 8 bytes; tick_count an int of 2.
  EXPECT_TRUE(
      std::regex_search(symbols, std::regex(R"(00ffef[0-9a-f]{2} +8 OBJECT +GLOBAL +DEFAULT +\d+ _readings\n)")))
      << symbols;
  // The space before the 2 keeps a size such as 12 from matching.
  EXPECT_TRUE(std::regex_search(symbols, std::regex(R"( 2 OBJECT +GLOBAL +DEFAULT +\d+ _tick_count\n)"))) << symbols;
  EXPECT_TRUE(std::regex_search(symbols, std::regex(R"(FILE +LOCAL +DEFAULT +ABS debug\.c\n)"))) << symbols;
  // The name is the last column and follows a space, so " .L" finds names that begin with .L and
  // not those that merely contain it.
  EXPECT_EQ(symbols.find(" .L"), std::string::npos) << "the compiler's local labels stay out";
}

// Runs the questions in one GDB session. The program is not started, so the values printed, such
// as total = 100, come from the contents of the ELF file.
TEST_F(Coff2Elf, GdbFindsFunctionsLinesTypesLocalsAndData) {
  const std::string gdb = zq::coff2elf::testing::H8Gdb();
  if (gdb.empty()) GTEST_SKIP() << zq::coff2elf::testing::kNoGdb;
  struct Case {
    std::string command;
    std::string expected;  // a regular expression the answer contains
  };
  // Line numbers come from SourceLine, so moving code in the example does not break the patterns.
  // The order matters little except that "Breakpoint 1" needs its command to be the first that
  // sets a breakpoint.
  const std::vector<Case> cases = {
      {"show architecture", R"(currently "h8300h")"},
      {"info line main", "Line " + std::to_string(SourceLine("int main(void)")) +
                             R"( of ".*debug\.c" starts at address 0x[0-9a-f]+ <main>)"},
      {"info functions add_sample",
       R"(File .*debug\.c:\n\s+static long add_sample\(struct reading \*, unsigned char\);)"},
      {"ptype struct reading",
       R"(type = struct reading \{\n\s+unsigned int count;\n\s+unsigned char last;\n\s+long total;\n\})"},
      {"info scope add_sample",
       R"(Symbol r is an argument[^\n]*length 4\.\nSymbol value is an argument[^\n]*length 1\.)"},
      {"info scope main",
       R"(Symbol step is a local variable[^\n]*length 1\.\nSymbol total is a local variable[^\n]*length 4\.)"},
      {"print readings", R"(= \{count = 0, last = 0 '\\000', total = 100\})"},
      {"print &tick_count", R"(= \(unsigned int \*\) 0xffef[0-9a-f]{2} <tick_count>)"},
      {"info symbol on_tick", R"(on_tick in section \.text)"},
      {"break debug.c:" + std::to_string(SourceLine("total = add_sample")),
       "Breakpoint 1 at 0x[0-9a-f]+: file .*debug\\.c, line " + std::to_string(SourceLine("total = add_sample")) +
           "\\."},
  };
  // Built in the order of `cases`, so that answers[i] belongs to cases[i].
  std::vector<std::string> commands;
  for (const Case& c : cases) commands.push_back(c.command);
  std::string all;
  const std::vector<std::string> answers = zq::coff2elf::testing::RunGdb(gdb, {elf_}, commands, &all);
  // RunGdb returns as many answers as there were commands, filling up with empty ones if GDB ended
  // early, so the index stays in range and a missing answer fails its pattern.
  for (std::size_t i = 0; i < cases.size(); ++i)
    EXPECT_TRUE(std::regex_search(answers[i], std::regex(cases[i].expected))) << cases[i].command << " answered:\n"
                                                                              << answers[i];
  // Searches the whole output, as a complaint about the symbols may come while GDB loads the file,
  // before the first command is answered.
  EXPECT_EQ(all.find("warning"), std::string::npos) << all;
}

// A bad input file: how it is made from the real COFF file, and what the converter says.
struct BadInput {
  // Becomes part of the test's name, so it must be unique in the table and made of letters, digits
  // and underscores.
  const char* name;
  // A plain function pointer, so the lambdas in the table cannot capture anything; they work from
  // the file they are given.
  std::vector<std::uint8_t> (*make)(const std::vector<std::uint8_t>& coff);
  // Compared as a prefix, so it may stop before a figure that depends on the example's build.
  const char* message;  // what stands after "zq5826-coff2elf: IN: "
};

// The COFF file header holds the symbol table's offset at byte 8 and the number of its entries at
// byte 12.
std::uint32_t SymbolOffset(const std::vector<std::uint8_t>& coff) { return Be32(coff, 8); }
std::uint32_t StringsEnd(const std::vector<std::uint8_t>& coff) {
  // Entries are 18 bytes long and the string table follows the last one. It starts with its own
  // length, which counts those 4 length bytes too: a table at 0x1000 with 10 entries ends at 4276,
  // and a length of 50 puts the end of the strings at 4326.
  const std::uint32_t end = SymbolOffset(coff) + Be32(coff, 12) * 18;
  return end + Be32(coff, end);
}
// The first symbol whose name stands in the string table.
std::size_t LongNameSymbol(const std::vector<std::uint8_t>& coff) {
  // Byte 17 of a symbol counts the auxiliary entries behind it, which are no symbols and must be
  // stepped over: with one of them the step is 36 bytes. Four zero bytes at the start mark a long
  // name, whose offset in the string table is in the next four.
  for (std::size_t at = SymbolOffset(coff); at + 18 <= coff.size(); at += 18u * (1u + coff[at + 17]))
    if (Be32(coff, at) == 0) return at;
  return 0;
}
// `size` must not exceed the file's size, as the end iterator is not checked.
std::vector<std::uint8_t> Cut(const std::vector<std::uint8_t>& coff, std::size_t size) {
  return std::vector<std::uint8_t>(coff.begin(), coff.begin() + static_cast<long>(size));
}
// Where the header of the section named `name` starts (its fields: addresses at 8 and 12, size at
// 16, the contents' offset at 20).
std::size_t SectionHeader(const std::vector<std::uint8_t>& coff, const std::string& name) {
  // The section headers follow the 20-byte file header and the optional header, whose size is at
  // byte 16. For the example that is 20 + 28 = 48, and 7 headers of 40 bytes end at 328, as the
  // CutInTheSectionHeaders case expects.
  const std::size_t first = 20 + (coff[16] << 8 | coff[17]);
  const std::size_t count = coff[2] << 8 | coff[3];
  // A name of 8 characters, such as .vectors, fills its field without a terminating zero, so the
  // string runs on into the next field and is cut back to 8.
  for (std::size_t at = first; at < first + count * 40; at += 40)
    if (std::string(reinterpret_cast<const char*>(&coff[at])).substr(0, 8) == name) return at;
  // ASSERT macros need a void function, so this records the failure and returns an offset that the
  // caller can still use.
  ADD_FAILURE() << "the example has no section " << name;
  return first;
}
// The real file with two 32-bit fields of section `name`'s header set: an address (or the contents'
// offset) and the size.
std::vector<std::uint8_t> WithSection(std::vector<std::uint8_t> coff, const std::string& name, std::size_t field,
                                      std::uint32_t value, std::uint32_t size) {
  // `coff` is a copy, so the caller's bytes stay as they were. Looking the header up again for the
  // size works because the name is not changed.
  SetBe32(coff, SectionHeader(coff, name) + field, value);
  SetBe32(coff, SectionHeader(coff, name) + 16, size);
  return coff;
}

// The entries make one kind of damage apiece. The expected messages also fix which check speaks
// first when a file would fail several.
const BadInput kBadInputs[] = {
    {"Empty", [](const std::vector<std::uint8_t>&) { return std::vector<std::uint8_t>{}; },
     "too short for a COFF file header (0 bytes)"},
    {"SRecords",
     [](const std::vector<std::uint8_t>&) {
       // 'S' and '0' are 0x53 and 0x30, hence the 0x5330 in the message. With 4 bytes the file is
       // also shorter than a file header, yet the message about its kind is expected.
       return std::vector<std::uint8_t>{'S', '0', '0', '3'};
     },
     "not an H8 COFF file (its first two bytes are 0x5330; h8300-hms-ld writes 0x8300 to 0x8304)"},
    {"I386Coff",
     [](const std::vector<std::uint8_t>& coff) {
       std::vector<std::uint8_t> b = coff;
       b[0] = 0x01, b[1] = 0x4c;
       return b;
     },
     "not an H8 COFF file (its first two bytes are 0x014c"},
    {"AlreadyElf",
     [](const std::vector<std::uint8_t>&) { return std::vector<std::uint8_t>{0x7f, 'E', 'L', 'F', 1, 2, 1}; },
     "already an ELF file"},
    {"ObjectFile",
     [](const std::vector<std::uint8_t>& coff) {
       std::vector<std::uint8_t> b = coff;
       // The flags are the 16 bits at byte 18, so byte 19 holds the low ones; the mask clears bit
       // 0x02 and keeps the others, turning 0x03 into 0x01.
       b[19] &= 0xFD;  // F_EXEC off: what h8300-hms-gcc -c writes
       return b;
     },
     "an object file, not a linked program"},
    {"CutInTheFileHeader", [](const std::vector<std::uint8_t>& coff) { return Cut(coff, 12); },
     "truncated: the file header ends at byte 20, the file has 12 bytes"},
    {"CutInTheSectionHeaders", [](const std::vector<std::uint8_t>& coff) { return Cut(coff, 100); },
     "truncated: the section headers ends at byte 328, the file has 100 bytes"},
    {"CutInTheText", [](const std::vector<std::uint8_t>& coff) { return Cut(coff, 0x300); },
     "truncated: the contents of section .text ends at byte"},
    {"CutInTheSymbols", [](const std::vector<std::uint8_t>& coff) { return Cut(coff, SymbolOffset(coff) + 100); },
     "truncated: the symbol table ends at byte"},
    {"CutInTheStrings", [](const std::vector<std::uint8_t>& coff) { return Cut(coff, StringsEnd(coff) - 10); },
     "truncated: the string table ends at byte"},
    {"SymbolInSection99",
     [](const std::vector<std::uint8_t>& coff) {
       std::vector<std::uint8_t> b = coff;
       const std::size_t at = SymbolOffset(coff) + 18 * 2;  // after the first file symbol and its entry
       // The section number is the 16-bit field at bytes 12 and 13 of a symbol. The message says
       // symbol 2 because auxiliary entries are counted in the numbering.
       b[at + 12] = 0, b[at + 13] = 99;
       return b;
     },
     "symbol 2 names section 99, the file has 7 sections"},
    {"NameOutsideTheStrings",
     [](const std::vector<std::uint8_t>& coff) {
       std::vector<std::uint8_t> b = coff;
       // Replaces the offset behind the four zero bytes with one of nearly 16 MB, far past the end
       // of the example's strings.
       SetBe32(b, LongNameSymbol(coff) + 4, 0x00FFFFFF);
       return b;
     },
     "a name points outside the string table (symbol "},
    // A damaged size of .vectors (the 225th byte of the file, the size's highest byte, 0x80): a
    // section without contents that the ELF file would hold as 2 GB of zeros.
    {"VectorsSizeDamaged",
     [](const std::vector<std::uint8_t>& coff) {
       std::vector<std::uint8_t> b = coff;
       // .vectors has the fifth header, at 48 + 4 * 40 = 208, and its size starts 16 bytes further
       // on, at 224. The other three size bytes are zero, which gives 0x80000000 or 2147483648
       // bytes.
       b[224] = 0x80;
       return b;
     },
     "section .vectors (2147483648 bytes at run address 0x00000100) reaches beyond the H8/300H's 16 MB "
     "address space"},
    // The run address plus the size wraps past 32 bits back into the address space.
    {"TextRunAddressWrapsTo32Bits",
     [](const std::vector<std::uint8_t>& coff) { return WithSection(coff, ".text", 12, 0xFFFFF800, 0xC00); },
     "section .text (3072 bytes at run address 0xfffff800) reaches beyond the H8/300H's 16 MB address space"},
    {"DataLoadAddressPast16MB",
     [](const std::vector<std::uint8_t>& coff) { return WithSection(coff, ".data", 8, 0x00FFFFF8, 0x10); },
     "section .data (16 bytes at load address 0x00fffff8) reaches beyond the H8/300H's 16 MB address space"},
    {"BssSizePast16MB",
     [](const std::vector<std::uint8_t>& coff) { return WithSection(coff, ".bss", 12, 0x00FF8000, 0x10000); },
     "section .bss (65536 bytes at run address 0x00ff8000) reaches beyond the H8/300H's 16 MB address space"},
    {"ContentsOffsetWrapsTo32Bits",
     [](const std::vector<std::uint8_t>& coff) { return WithSection(coff, ".text", 20, 0xFFFFFF00, 0x200); },
     "truncated: the contents of section .text ends at byte 4294967552, the file has "},
    // Two sections naming the same bytes would have them copied twice.
    {"StabSharesTheTextsContents",
     [](const std::vector<std::uint8_t>& coff) {
       const std::size_t stab = SectionHeader(coff, ".stab");
       // Passes .stab's own size back in, so the contents' offset is the one field that changes.
       return WithSection(coff, ".stab", 20, Be32(coff, SectionHeader(coff, ".text") + 20), Be32(coff, stab + 16));
     },
     "the contents of sections .text and .stab overlap in the file"},
    // Debugging information without contents is written as zeros: no more than the address space.
    {"StabWithoutContentsOf32MB",
     [](const std::vector<std::uint8_t>& coff) { return WithSection(coff, ".stab", 20, 0, 0x02000000); },
     "the sections without contents add up to 33554432 bytes, more than the H8/300H's 16 MB address space"},
    {"EntryPast16MB",
     [](const std::vector<std::uint8_t>& coff) {
       std::vector<std::uint8_t> b = coff;
       // The optional header starts at byte 20 and holds the entry point 16 bytes in.
       SetBe32(b, 20 + 16, 0xFF000100);
       return b;
     },
     "the entry point 0xff000100 lies beyond the H8/300H's 16 MB address space"},
    // Every long name pointing at one name as long as the whole string table: each would be a copy.
    {"EveryLongNameTheWholeStringTable",
     [](const std::vector<std::uint8_t>& coff) {
       std::vector<std::uint8_t> b = coff;
       const std::size_t strings = SymbolOffset(coff) + Be32(coff, 12) * 18;
       // Skips the length and the first four characters, and leaves the file's last byte as it
       // was, so that a name starting at offset 4 runs on through the A's.
       std::fill(b.begin() + static_cast<long>(strings) + 8, b.end() - 1, 'A');
       // Walks the symbols as LongNameSymbol does but stops where the strings begin. Offset 4 is
       // the first one behind the length field.
       for (std::size_t at = SymbolOffset(coff); at < strings; at += 18u * (1u + coff[at + 17]))
         if (Be32(coff, at) == 0) SetBe32(b, at + 4, 4);
       return b;
     },
     "the names of sections and symbols add up to more than the file's "},
    // A name's bytes that are no text reach the terminal as escapes.
    {"SectionNameWithByteE7",
     [](const std::vector<std::uint8_t>& coff) {
       // The cut provokes a message that contains the section's name. The header is then looked up
       // in the uncut `coff`, where the name is still intact; byte 2 of .text is the e.
       std::vector<std::uint8_t> b = Cut(coff, 0x300);
       b[SectionHeader(coff, ".text") + 2] = 0xE7;
       return b;
     },
     "truncated: the contents of section .t\\xE7xt ends at byte "},
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in BadInput's namespace; a
// failing case is then shown by name instead of as raw bytes.
void PrintTo(const BadInput& input, std::ostream* out) { *out << input.name; }

class Coff2ElfBadInput : public ::testing::TestWithParam<BadInput> {};

TEST_P(Coff2ElfBadInput, EndsWithStatus1AndSaysWhyWithoutWritingOut) {
  PrivateFolder folder;
  const std::string in = folder / "in.coff";
  const std::string out = folder / "out.elf";
  WriteBytes(in, GetParam().make(ReadBytes(ZQ_C_DEBUG_COFF)));
  const Ran run = Convert(in, out);
  EXPECT_EQ(run.status, 1) << run.output;
  // rfind with position 0 can match nowhere but at the start, so this tests for a prefix.
  EXPECT_EQ(run.output.rfind("zq5826-coff2elf: " + in + ": " + GetParam().message, 0), 0u) << run.output;
  // The first newline must be the last character, so the message is one complete line.
  EXPECT_EQ(run.output.find('\n'), run.output.size() - 1) << "one line: " << run.output;
  // Opening the file for reading must fail: a refused input may not leave an output file behind,
  // not even an empty one.
  EXPECT_FALSE(std::ifstream(out).good());
}

// Names the cases by their `name` field instead of by index, so a single one can be picked with a
// test filter.
INSTANTIATE_TEST_SUITE_P(Table, Coff2ElfBadInput, ::testing::ValuesIn(kBadInputs),
                         [](const ::testing::TestParamInfo<BadInput>& info) { return std::string(info.param.name); });

// Tells the failures apart by exit status: 1 for the input, 2 for the command line, 3 for the
// output.
TEST(Coff2ElfFiles, MissingInputUnwritableOutputAndUsageEachHaveTheirStatus) {
  PrivateFolder folder;
  const Ran missing = Convert(folder / "none.coff", folder / "out.elf");
  EXPECT_EQ(missing.status, 1);
  EXPECT_EQ(missing.output, "zq5826-coff2elf: " + (folder / "none.coff") + ": No such file or directory\n");
  // A file name is printed as the flasher prints one: what is no text as escapes.
  const Ran escaped = Convert(folder / "none\x1b[2J\xe7.coff", folder / "out.elf");
  EXPECT_EQ(escaped.output,
            "zq5826-coff2elf: " + (folder / "none\\x1B[2J\\xE7.coff") + ": No such file or directory\n");

  // The folder in this path is not created, so the input is read without trouble and opening the
  // output fails.
  const std::string out = folder / "no-folder/out.elf";
  const Ran unwritable = Convert(ZQ_C_DEBUG_COFF, out);
  EXPECT_EQ(unwritable.status, 3);
  EXPECT_EQ(unwritable.output, "zq5826-coff2elf: " + out + ": No such file or directory\n");

  const Ran usage = RunProgram({ZQ_COFF2ELF_PROGRAM, ZQ_C_DEBUG_COFF});
  EXPECT_EQ(usage.status, 2) << usage.output;
  EXPECT_NE(usage.output.find("OUT is required"), std::string::npos) << usage.output;

  // Converting over an existing file replaces it whole.
  const std::string again = folder / "again.elf";
  // Longer than the converted program and filled with a byte unlike the ELF magic, so that a file
  // written over without being shortened would keep its 100000 bytes and fail the last check.
  WriteBytes(again, std::vector<std::uint8_t>(100000, 0xAA));
  ASSERT_EQ(Convert(ZQ_C_DEBUG_COFF, again).status, 0);
  const std::vector<std::uint8_t> replaced = ReadBytes(again);
  ASSERT_GE(replaced.size(), 4u);
  EXPECT_EQ(std::string(replaced.begin(), replaced.begin() + 4),
            "\x7f"
            "ELF");
  EXPECT_LT(replaced.size(), 100000u);
}

}  // namespace
