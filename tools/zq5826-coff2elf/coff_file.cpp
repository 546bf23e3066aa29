/*
 * Turns the bytes of a linked H8 COFF program into a CoffFile of sections, symbols and an entry
 * address, or into an error text when the bytes don't hold together. ReadCoff runs one Reader over
 * the whole file: headers first, then the string table, the sections, a check that their contents
 * lie apart, and last the symbols. That order matters, since long section names need the string
 * table and symbols are checked against the finished section list. Helpers that fail leave their
 * reason in the reader's error text, which Read hands on. IsLoaded and IsBss sort sections by name
 * and flags and steer how strictly each is checked.
 */
#include "tools/zq5826-coff2elf/coff_file.h"

#include <algorithm>
#include <string_view>

#include "image/big_endian.h"

namespace zq::coff2elf {
namespace {

using image::Be16;
using image::Be32;
using image::PutBe16;
using image::PutBe32;

constexpr std::size_t kFileHeaderSize = 20;
constexpr std::size_t kSectionHeaderSize = 40;
constexpr std::size_t kSymbolSize = 18;
constexpr std::size_t kNameSize = 8;
constexpr std::size_t kFileNameSize = 14;          // a file symbol's auxiliary entry holds the name inline
constexpr std::uint16_t kFlagExecutable = 0x0002;  // F_EXEC: relocations resolved
// The a.out-style optional header: magic, version, text, data and bss sizes, then the entry.
constexpr std::size_t kEntryOffsetInOptionalHeader = 16;

// The texts of the errors.
constexpr char kTooShort[] = "too short for a COFF file header (";
// Texts that end in an open parenthesis rely on the caller to append the value and the closing
// one.
constexpr char kNotCoff[] = "not an H8 COFF file (its first two bytes are 0x";
constexpr char kNotCoffExpected[] = "; h8300-hms-ld writes 0x8300 to 0x8304)";
constexpr char kAlreadyElf[] = "already an ELF file";
constexpr char kObjectFile[] =
    "an object file, not a linked program: relocations are unresolved (link it with h8300-hms-gcc first)";
constexpr char kTruncated[] = "truncated: ";
constexpr char kEndsAt[] = " ends at byte ";
constexpr char kFileHas[] = ", the file has ";
constexpr char kBytes[] = " bytes";
constexpr char kBadString[] = "a name points outside the string table (symbol ";
constexpr char kBadSection[] = " names section ";
constexpr char kOnly[] = ", the file has ";
constexpr char kSections[] = " sections";
constexpr char kTooLarge[] = "too large for an H8 program (";
constexpr char kAtMost[] = " bytes, at most ";
constexpr char kSection[] = "section ";
constexpr char kBeyondSpace[] = " reaches beyond the H8/300H's 16 MB address space";
constexpr char kBytesAt[] = " bytes at ";
constexpr char kRunAddress[] = "run address 0x";
constexpr char kLoadAddress[] = "load address 0x";
constexpr char kEntryBeyond[] = "the entry point 0x";
constexpr char kLiesBeyond[] = " lies beyond the H8/300H's 16 MB address space";
constexpr char kOverlap[] = "the contents of sections ";
constexpr char kAnd[] = " and ";
constexpr char kOverlapEnd[] = " overlap in the file";
constexpr char kNoContents[] = "the sections without contents add up to ";
constexpr char kMoreThanSpace[] = " bytes, more than the H8/300H's 16 MB address space";
constexpr char kNames[] = "the names of sections and symbols add up to more than the file's ";

// Fills the text from its last digit backwards, so short values keep their leading zeros:
// Hex(0x1F, 4) gives "001f". Digits beyond the requested count are dropped, so callers pass 4 for
// 16-bit and 8 for 32-bit values.
std::string Hex(std::uint32_t value, std::size_t digits) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string text(digits, '0');
  for (std::size_t i = digits; i > 0; --i, value >>= 4) text[i - 1] = kDigits[value & 0xF];
  return text;
}

// `end` is 64 bits wide because offset plus size from two 32-bit fields can pass 4 GB, and the
// message must show the true sum.
std::string Truncated(const std::string& what, std::uint64_t end, std::size_t size) {
  return kTruncated + what + kEndsAt + std::to_string(end) + kFileHas + std::to_string(size) + kBytes;
}

std::string_view Text(std::span<const std::uint8_t> bytes) {
  return {reinterpret_cast<const char*>(bytes.data()), bytes.size()};
}

// A fixed-size name field, up to its first NUL.
std::string_view FixedName(std::span<const std::uint8_t> field) {
  // A name that fills the field has no NUL; find then returns npos and substr yields the whole
  // field.
  const std::string_view text = Text(field);
  return text.substr(0, text.find('\0'));
}

// Where a section's contents lie in the file.
struct Extent {
  std::uint64_t offset;
  // One past the last byte, so a section ending at 200 and another starting at 200 don't overlap.
  std::uint64_t end;
  std::size_t section;
};

// Serves a single Read: the running totals and extents are never reset. The views into the file it
// holds need the caller's bytes to stay alive meanwhile.
class Reader {
 public:
  explicit Reader(std::span<const std::uint8_t> bytes) : bytes_(bytes) {}

  CoffResult Read() {
    // Tested before the magic number, so an ELF file gets its own message and not the general one
    // for foreign files.
    if (bytes_.size() >= 4 && bytes_[0] == 0x7F && bytes_[1] == 'E' && bytes_[2] == 'L' && bytes_[3] == 'F')
      return Fail(kAlreadyElf);
    if (bytes_.size() < 2 || !IsH8Magic(Be16(bytes_, 0))) {
      if (bytes_.size() < 2) return Fail(kTooShort + std::to_string(bytes_.size()) + kBytes + ")");
      return Fail(kNotCoff + Hex(Be16(bytes_, 0), 4) + kNotCoffExpected);
    }
    // From here on the fixed offsets of the file header can be read without further checks.
    if (bytes_.size() < kFileHeaderSize) return Fail(Truncated("the file header", kFileHeaderSize, bytes_.size()));
    if (bytes_.size() > kMaxFileSize)
      return Fail(kTooLarge + std::to_string(bytes_.size()) + kAtMost + std::to_string(kMaxFileSize) + ")");
    CoffFile file;
    file.magic = Be16(bytes_, 0);
    const std::uint16_t section_count = Be16(bytes_, 2);
    const std::uint32_t symbol_offset = Be32(bytes_, 8);
    const std::uint32_t symbol_count = Be32(bytes_, 12);
    const std::uint16_t optional_size = Be16(bytes_, 16);
    const std::uint16_t flags = Be16(bytes_, 18);
    if ((flags & kFlagExecutable) == 0) return Fail(kObjectFile);
    if (!Fits(kFileHeaderSize, optional_size))
      return Fail(Truncated("the optional header", kFileHeaderSize + optional_size, bytes_.size()));
    // The entry takes bytes 16 to 19 of the optional header, so a header shorter than 20 bytes
    // leaves file.entry at its initial value.
    if (optional_size >= kEntryOffsetInOptionalHeader + 4)
      file.entry = Be32(bytes_, kFileHeaderSize + kEntryOffsetInOptionalHeader);
    if (file.entry >= kAddressSpaceSize) return Fail(kEntryBeyond + Hex(file.entry, 8) + kLiesBeyond);

    const std::size_t headers = kFileHeaderSize + optional_size;
    if (!Fits(headers, std::uint64_t{section_count} * kSectionHeaderSize))
      return Fail(
          Truncated("the section headers", headers + std::uint64_t{section_count} * kSectionHeaderSize, bytes_.size()));

    // The string table follows the symbols; a file without long names may have none. What is
    // missing is reported in file order: sections first.
    const std::uint64_t symbols_end = std::uint64_t{symbol_offset} + std::uint64_t{symbol_count} * kSymbolSize;
    // Held back until the sections have been read and compared. Meanwhile strings_ stays empty, so
    // a long section name fails first with its own message.
    std::string symbols_error;
    if (symbol_count > 0 && symbols_end > bytes_.size()) {
      symbols_error = Truncated("the symbol table", symbols_end, bytes_.size());
    } else if (symbol_count > 0 && symbols_end + 4 <= bytes_.size()) {
      // The table's first four bytes give its size, themselves included. The view keeps them
      // because name offsets count from there; a size below 4 is treated as no table.
      const std::uint32_t strings_size = Be32(bytes_, static_cast<std::size_t>(symbols_end));
      if (strings_size >= 4 && symbols_end + strings_size > bytes_.size())
        symbols_error = Truncated("the string table", symbols_end + strings_size, bytes_.size());
      else if (strings_size >= 4)
        strings_ = bytes_.subspan(static_cast<std::size_t>(symbols_end), strings_size);
    }

    for (std::size_t i = 0; i < section_count; ++i) {
      std::optional<CoffSection> section = ReadSection(headers + i * kSectionHeaderSize, file.sections.size());
      if (!section) return Fail(error_);
      file.sections.push_back(std::move(*section));
    }
    if (!ContentsApart(file.sections)) return Fail(error_);
    if (!symbols_error.empty()) return Fail(symbols_error);
    // Relies on the check above that the whole symbol table lies inside the file; ReadSymbols
    // doesn't test each entry again.
    if (!ReadSymbols(symbol_offset, symbol_count, file)) return Fail(error_);
    return CoffResult{std::move(file), {}};
  }

 private:
  static bool IsH8Magic(std::uint16_t magic) { return magic >= kMagicH8300 && magic <= kMagicH8300Last; }
  static CoffResult Fail(std::string error) { return CoffResult{std::nullopt, std::move(error)}; }

  // The operands come from fields of at most 32 bits and are added in 64, so the sum can't wrap
  // around to a small value that seems to fit.
  bool Fits(std::uint64_t offset, std::uint64_t size) const { return offset + size <= bytes_.size(); }

  // A name from the string table at `offset`, or nothing when it is not inside it.
  std::optional<std::string_view> TableName(std::uint32_t offset) const {
    // Offsets 0 to 3 would point into the table's size field. With no table the size is 0, so
    // every offset is refused.
    if (offset < 4 || offset >= strings_.size()) return std::nullopt;
    const std::string_view rest = Text(strings_.subspan(offset));
    const std::size_t end = rest.find('\0');
    if (end == std::string_view::npos) return std::nullopt;  // no terminating NUL
    return rest.substr(0, end);
  }

  // A symbol's or a file entry's name: `size` characters in place, or, when its first four bytes
  // are zero, the string table's name at the offset in the next four.
  std::optional<std::string_view> NameAt(std::size_t at, std::size_t size) const {
    // A field of eight zero bytes therefore means offset 0, which TableName refuses.
    if (Be32(bytes_, at) == 0) return TableName(Be32(bytes_, at + 4));
    return FixedName(bytes_.subspan(at, size));
  }

  // `index` is the section's place in the file, from 0.
  std::optional<CoffSection> ReadSection(std::size_t at, std::size_t index) {
    CoffSection section;
    std::string_view name = FixedName(bytes_.subspan(at, kNameSize));
    // A long name: "/" and the decimal offset into the string table (at most seven digits).
    if (name.size() > 1 && name[0] == '/' && name.find_first_not_of("0123456789", 1) == std::string_view::npos) {
      // "/12" looks up offset 12. Seven digits give at most 9999999, so stoul can't throw here and
      // the cast loses nothing. A lone "/" is kept as an ordinary name.
      std::optional<std::string_view> long_name =
          TableName(static_cast<std::uint32_t>(std::stoul(std::string(name.substr(1)))));
      if (!long_name) {
        error_ = kBadString + std::string("of section ") + std::string(name) + ")";
        return std::nullopt;
      }
      name = *long_name;
    }
    // Comes before the address and size checks because their messages quote section.name.
    if (!KeepName(name, section.name)) return std::nullopt;
    section.load_address = Be32(bytes_, at + 8);
    section.run_address = Be32(bytes_, at + 12);
    section.size = Be32(bytes_, at + 16);
    const std::uint32_t data_offset = Be32(bytes_, at + 20);
    section.flags = Be32(bytes_, at + 36);
    // Debug and other unloaded sections never occupy target memory, so their address fields aren't
    // checked.
    if (IsLoaded(section)) {
      if (!InAddressSpace(section, kRunAddress, section.run_address) ||
          !InAddressSpace(section, kLoadAddress, section.load_address))
        return std::nullopt;
    }
    // Returns with the size kept and data empty; bss takes no part in the total below.
    if (section.size == 0 || IsBss(section)) return section;
    // IsBss has already taken the loaded bss sections, so the flag matches here only for one that
    // isn't loaded. A data offset of 0 means that the file stores no contents.
    if ((section.flags & kStypBss) != 0 || data_offset == 0) {
      // Written as zeros into the ELF file: together no more than the address space holds.
      without_contents_ += section.size;
      if (without_contents_ > kAddressSpaceSize) {
        error_ = kNoContents + std::to_string(without_contents_) + kMoreThanSpace;
        return std::nullopt;
      }
      return section;
    }
    if (!Fits(data_offset, section.size)) {
      error_ = Truncated("the contents of section " + section.name, std::uint64_t{data_offset} + section.size,
                         bytes_.size());
      return std::nullopt;
    }
    // Only sections with at least one byte in the file get here, so no extent is empty;
    // ContentsApart depends on that to catch two that start at the same offset.
    extents_.push_back({data_offset, std::uint64_t{data_offset} + section.size, index});
    const auto contents = bytes_.subspan(data_offset, section.size);
    section.data.assign(contents.begin(), contents.end());
    return section;
  }

  // False, with the reason, when the section reaches from `address` beyond the address space.
  bool InAddressSpace(const CoffSection& section, const char* which, std::uint32_t address) {
    // Ending exactly at the limit is allowed: 0x100 bytes at 0xFFFF00 end at 0x1000000 and pass,
    // one byte more fails.
    if (std::uint64_t{address} + section.size <= kAddressSpaceSize) return true;
    error_ = kSection + section.name + " (" + std::to_string(section.size) + kBytesAt + which + Hex(address, 8) + ")" +
             kBeyondSpace;
    return false;
  }

  // The linker lays the sections' contents out one after another; contents shared by two sections
  // would be copied twice.
  bool ContentsApart(const std::vector<CoffSection>& sections) {
    // After sorting, comparing neighbours is enough: if each starts at or after the previous end,
    // no pair further apart can overlap. Contents at 100 to 200 and 150 to 300 fail, since 150 is
    // below 200.
    std::sort(extents_.begin(), extents_.end(), [](const Extent& a, const Extent& b) { return a.offset < b.offset; });
    for (std::size_t i = 1; i < extents_.size(); ++i) {
      if (extents_[i].offset >= extents_[i - 1].end) continue;
      // Names the two sections in header order, whichever of them comes first by offset.
      const std::size_t first = std::min(extents_[i - 1].section, extents_[i].section);
      const std::size_t second = std::max(extents_[i - 1].section, extents_[i].section);
      error_ = kOverlap + sections[first].name + kAnd + sections[second].name + kOverlapEnd;
      return false;
    }
    return true;
  }

  // Keeps a section's or a symbol's name; false when the names kept so far would exceed the file's
  // size (one name of the string table named many times, or names overlapping in it).
  bool KeepName(std::string_view name, std::string& into) {
    // Adds up over sections and symbols together, which bounds the memory for copied names by the
    // file's size.
    names_size_ += name.size();
    if (names_size_ > bytes_.size()) {
      error_ = kNames + std::to_string(bytes_.size()) + kBytes;
      return false;
    }
    into = name;
    return true;
  }

  bool ReadSymbols(std::uint32_t offset, std::uint32_t count, CoffFile& file) {
    for (std::uint32_t index = 0; index < count; ++index) {
      const std::size_t at = offset + std::size_t{index} * kSymbolSize;
      CoffSymbol symbol;
      const std::string where = std::to_string(index);
      std::optional<std::string_view> name = NameAt(at, kNameSize);
      if (!name) {
        error_ = kBadString + where + ")";
        return false;
      }
      symbol.value = Be32(bytes_, at + 8);
      // Section numbers count from 1. Zero and negative values mark symbols without a section,
      // such as undefined or absolute ones, so the field is read as signed and only positive
      // numbers are checked against the list.
      symbol.section = static_cast<std::int16_t>(Be16(bytes_, at + 12));
      symbol.type = Be16(bytes_, at + 14);
      symbol.storage_class = bytes_[at + 16];
      const std::uint8_t aux_count = bytes_[at + 17];
      if (symbol.section > 0 && static_cast<std::size_t>(symbol.section) > file.sections.size()) {
        error_ = "symbol " + where + kBadSection + std::to_string(symbol.section) + kOnly +
                 std::to_string(file.sections.size()) + kSections;
        return false;
      }
      // The last auxiliary entry has index + aux_count as its index, which must stay below count.
      // With 10 entries, symbol 8 may have one auxiliary entry but not two. This also keeps the
      // file name read below inside the table.
      if (std::uint64_t{index} + aux_count >= count && aux_count > 0) {
        error_ = Truncated("the auxiliary entries of symbol " + where,
                           offset + (std::uint64_t{index} + aux_count + 1) * kSymbolSize,
                           offset + std::size_t{count} * kSymbolSize);
        return false;
      }
      // The symbol's own name field is replaced before KeepName, so only the file name is stored
      // and counted.
      if (symbol.storage_class == kClassFile && aux_count > 0) {
        name = NameAt(at + kSymbolSize, kFileNameSize);
        if (!name) {
          error_ = kBadString + where + ")";
          return false;
        }
      }
      if (!KeepName(*name, symbol.name)) return false;
      file.symbols.push_back(std::move(symbol));
      // Steps over the auxiliary entries, with the loop adding one more: index 4 with two of them
      // goes on at 7. Positions in file.symbols can therefore differ from the symbol indices in
      // the file, which the error texts use.
      index += aux_count;
    }
    return true;
  }

  std::span<const std::uint8_t> bytes_;
  std::span<const std::uint8_t> strings_;
  std::vector<Extent> extents_;
  // Sum of the sizes of sections that ReadSection accepts without contents, other than loaded bss.
  std::uint64_t without_contents_ = 0;
  std::uint64_t names_size_ = 0;
  // Set by a helper just before it returns false or nothing; Read looks at it only then.
  std::string error_;
};

}  // namespace

// Names and contents are copied into the result, so the caller may release `bytes` afterwards.
CoffResult ReadCoff(std::span<const std::uint8_t> bytes) { return Reader(bytes).Read(); }

// Prefixes are compared for .stab and .debug, so .stabstr and .debug_info count as unloaded too,
// while .comment must match exactly. Any one of the four flags is enough to exclude a section.
bool IsLoaded(const CoffSection& section) {
  const std::string_view name = section.name;
  return !(name.starts_with(".stab") || name.starts_with(".debug") || name == ".comment" ||
           (section.flags & (kStypInfo | kStypDsect | kStypNoload | kStypPad)) != 0);
}

// A section with the bss flag that IsLoaded rejects is not bss here, and ReadSection counts it
// among those without contents.
bool IsBss(const CoffSection& section) { return (section.flags & kStypBss) != 0 && IsLoaded(section); }

}  // namespace zq::coff2elf
