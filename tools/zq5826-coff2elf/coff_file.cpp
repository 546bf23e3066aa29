#include "tools/zq5826-coff2elf/coff_file.h"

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

std::string Hex4(std::uint16_t value) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string text(4, '0');
  for (int i = 3; i >= 0; --i, value = static_cast<std::uint16_t>(value >> 4))
    text[static_cast<std::size_t>(i)] = kDigits[value & 0xF];
  return text;
}

std::string Truncated(const std::string& what, std::uint64_t end, std::size_t size) {
  return kTruncated + what + kEndsAt + std::to_string(end) + kFileHas + std::to_string(size) + kBytes;
}

// A fixed-size name field, up to its first NUL.
std::string FixedName(std::span<const std::uint8_t> field) {
  std::string name;
  for (const std::uint8_t c : field) {
    if (c == 0) break;
    name.push_back(static_cast<char>(c));
  }
  return name;
}

class Reader {
 public:
  explicit Reader(std::span<const std::uint8_t> bytes) : bytes_(bytes) {}

  CoffResult Read() {
    if (bytes_.size() >= 4 && bytes_[0] == 0x7F && bytes_[1] == 'E' && bytes_[2] == 'L' && bytes_[3] == 'F')
      return Fail(kAlreadyElf);
    if (bytes_.size() < 2 || !IsH8Magic(Be16(bytes_, 0))) {
      if (bytes_.size() < 2) return Fail(kTooShort + std::to_string(bytes_.size()) + kBytes + ")");
      return Fail(kNotCoff + Hex4(Be16(bytes_, 0)) + kNotCoffExpected);
    }
    if (bytes_.size() < kFileHeaderSize) return Fail(Truncated("the file header", kFileHeaderSize, bytes_.size()));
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
    if (optional_size >= kEntryOffsetInOptionalHeader + 4)
      file.entry = Be32(bytes_, kFileHeaderSize + kEntryOffsetInOptionalHeader);

    const std::size_t headers = kFileHeaderSize + optional_size;
    if (!Fits(headers, std::uint64_t{section_count} * kSectionHeaderSize))
      return Fail(
          Truncated("the section headers", headers + std::uint64_t{section_count} * kSectionHeaderSize, bytes_.size()));

    // The string table follows the symbols; a file without long names may have none. What is
    // missing is reported in file order: sections first.
    const std::uint64_t symbols_end = std::uint64_t{symbol_offset} + std::uint64_t{symbol_count} * kSymbolSize;
    std::string symbols_error;
    if (symbol_count > 0 && symbols_end > bytes_.size()) {
      symbols_error = Truncated("the symbol table", symbols_end, bytes_.size());
    } else if (symbol_count > 0 && symbols_end + 4 <= bytes_.size()) {
      const std::uint32_t strings_size = Be32(bytes_, static_cast<std::size_t>(symbols_end));
      if (strings_size >= 4 && symbols_end + strings_size > bytes_.size())
        symbols_error = Truncated("the string table", symbols_end + strings_size, bytes_.size());
      else if (strings_size >= 4)
        strings_ = bytes_.subspan(static_cast<std::size_t>(symbols_end), strings_size);
    }

    for (std::size_t i = 0; i < section_count; ++i) {
      std::optional<CoffSection> section = ReadSection(headers + i * kSectionHeaderSize);
      if (!section) return Fail(error_);
      file.sections.push_back(std::move(*section));
    }
    if (!symbols_error.empty()) return Fail(symbols_error);
    if (!ReadSymbols(symbol_offset, symbol_count, file)) return Fail(error_);
    return CoffResult{std::move(file), {}};
  }

 private:
  static bool IsH8Magic(std::uint16_t magic) { return magic >= kMagicH8300 && magic <= kMagicH8300Last; }
  static CoffResult Fail(std::string error) { return CoffResult{std::nullopt, std::move(error)}; }

  bool Fits(std::uint64_t offset, std::uint64_t size) const { return offset + size <= bytes_.size(); }

  // A name from the string table at `offset`, or nothing when it is not inside it.
  std::optional<std::string> TableName(std::uint32_t offset) const {
    if (offset < 4 || offset >= strings_.size()) return std::nullopt;
    std::string name;
    for (std::size_t i = offset; i < strings_.size(); ++i) {
      if (strings_[i] == 0) return name;
      name.push_back(static_cast<char>(strings_[i]));
    }
    return std::nullopt;  // no terminating NUL
  }

  // A symbol's or a file entry's name: `size` characters in place, or, when its first four bytes
  // are zero, the string table's name at the offset in the next four.
  std::optional<std::string> NameAt(std::size_t at, std::size_t size) const {
    if (Be32(bytes_, at) == 0) return TableName(Be32(bytes_, at + 4));
    return FixedName(bytes_.subspan(at, size));
  }

  std::optional<CoffSection> ReadSection(std::size_t at) {
    CoffSection section;
    const std::span<const std::uint8_t> name = bytes_.subspan(at, kNameSize);
    section.name = FixedName(name);
    // A long name: "/" and the decimal offset into the string table.
    if (section.name.size() > 1 && section.name[0] == '/' &&
        section.name.find_first_not_of("0123456789", 1) == std::string::npos) {
      std::optional<std::string> long_name = TableName(static_cast<std::uint32_t>(std::stoul(section.name.substr(1))));
      if (!long_name) {
        error_ = kBadString + std::string("of section ") + section.name + ")";
        return std::nullopt;
      }
      section.name = *long_name;
    }
    section.load_address = Be32(bytes_, at + 8);
    section.run_address = Be32(bytes_, at + 12);
    section.size = Be32(bytes_, at + 16);
    const std::uint32_t data_offset = Be32(bytes_, at + 20);
    section.flags = Be32(bytes_, at + 36);
    if ((section.flags & kStypBss) == 0 && data_offset != 0 && section.size > 0) {
      if (!Fits(data_offset, section.size)) {
        error_ = Truncated("the contents of section " + section.name, std::uint64_t{data_offset} + section.size,
                           bytes_.size());
        return std::nullopt;
      }
      const auto contents = bytes_.subspan(data_offset, section.size);
      section.data.assign(contents.begin(), contents.end());
    }
    return section;
  }

  bool ReadSymbols(std::uint32_t offset, std::uint32_t count, CoffFile& file) {
    for (std::uint32_t index = 0; index < count; ++index) {
      const std::size_t at = offset + std::size_t{index} * kSymbolSize;
      CoffSymbol symbol;
      const std::string where = std::to_string(index);
      std::optional<std::string> name = NameAt(at, kNameSize);
      if (!name) {
        error_ = kBadString + where + ")";
        return false;
      }
      symbol.name = std::move(*name);
      symbol.value = Be32(bytes_, at + 8);
      symbol.section = static_cast<std::int16_t>(Be16(bytes_, at + 12));
      symbol.type = Be16(bytes_, at + 14);
      symbol.storage_class = bytes_[at + 16];
      const std::uint8_t aux_count = bytes_[at + 17];
      if (symbol.section > 0 && static_cast<std::size_t>(symbol.section) > file.sections.size()) {
        error_ = "symbol " + where + kBadSection + std::to_string(symbol.section) + kOnly +
                 std::to_string(file.sections.size()) + kSections;
        return false;
      }
      if (std::uint64_t{index} + aux_count >= count && aux_count > 0) {
        error_ = Truncated("the auxiliary entries of symbol " + where,
                           offset + (std::uint64_t{index} + aux_count + 1) * kSymbolSize,
                           offset + std::size_t{count} * kSymbolSize);
        return false;
      }
      if (symbol.storage_class == kClassFile && aux_count > 0) {
        name = NameAt(at + kSymbolSize, kFileNameSize);
        if (!name) {
          error_ = kBadString + where + ")";
          return false;
        }
        symbol.name = std::move(*name);
      }
      file.symbols.push_back(std::move(symbol));
      index += aux_count;
    }
    return true;
  }

  std::span<const std::uint8_t> bytes_;
  std::span<const std::uint8_t> strings_;
  std::string error_;
};

}  // namespace

CoffResult ReadCoff(std::span<const std::uint8_t> bytes) { return Reader(bytes).Read(); }

}  // namespace zq::coff2elf
