/*
 * Turns the bytes of an ELF executable into what a load and an address display need: segments to
 * store, and symbols to name addresses by. ReadElf and ReadElfSymbols each start with the same
 * header check, then walk their own table, the program headers or the section headers, and test
 * each table and data range against the file before reading from it. They share no state, so
 * either can be called alone. The sorted symbols go into a SymbolNames, which keeps its own copy
 * and answers lookups by binary search.
 */
#include "image/elf_file.h"

#include <cxxabi.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <memory>

#include "image/big_endian.h"

namespace zq::image {
namespace {

// ELF32 header fields (offsets into the file).
constexpr std::size_t kHeaderSize = 52;
constexpr std::size_t kClassAt = 4;  // EI_CLASS: 1 = 32-bit
constexpr std::size_t kDataAt = 5;   // EI_DATA: 2 = big-endian
constexpr std::size_t kTypeAt = 16;
constexpr std::size_t kMachineAt = 18;
constexpr std::size_t kEntryAt = 24;
constexpr std::size_t kProgramHeadersAt = 28;
constexpr std::size_t kSectionHeadersAt = 32;
constexpr std::size_t kProgramHeaderSizeAt = 42;
constexpr std::size_t kProgramHeaderCountAt = 44;
constexpr std::size_t kSectionHeaderSizeAt = 46;
constexpr std::size_t kSectionHeaderCountAt = 48;
constexpr std::uint8_t kClass32 = 1;
constexpr std::uint8_t kBigEndian = 2;

// A program header: p_type, p_offset, p_vaddr, p_paddr, p_filesz at these offsets.
constexpr std::size_t kProgramHeaderSize = 32;
constexpr std::uint32_t kLoadSegment = 1;  // PT_LOAD

// A section header: sh_type, sh_offset, sh_size, sh_link, sh_entsize.
constexpr std::size_t kSectionHeaderSize = 40;
constexpr std::uint32_t kSymbolTable = 2;  // SHT_SYMTAB
constexpr std::uint32_t kStringTable = 3;  // SHT_STRTAB
// A symbol: st_name, st_value, st_size, st_info (type in the low nibble).
constexpr std::size_t kSymbolSize = 16;
constexpr std::uint8_t kObjectSymbol = 1;                // STT_OBJECT
constexpr std::uint8_t kFunctionSymbol = 2;              // STT_FUNC
constexpr std::uint8_t kNoTypeSymbol = 0;                // STT_NOTYPE: labels of assembly code such as _start
constexpr std::uint16_t kFirstReservedSection = 0xFF00;  // SHN_LORESERVE: SHN_ABS, SHN_COMMON, ...

// True when `size` bytes from `offset` lie inside `bytes`.
bool Inside(std::span<const std::uint8_t> bytes, std::uint64_t offset, std::uint64_t size) {
  // The first test keeps the subtraction from wrapping, and no sum is formed that could overflow.
  // With 100 bytes, offset 90 and size 20, the second test compares 20 with 10 and fails; offset
  // 100 with size 0 passes.
  return offset <= bytes.size() && size <= bytes.size() - offset;
}

// The checks of the ELF header that every reader shares: kNone when `bytes` is an H8 executable.
ElfProblem CheckHeader(std::span<const std::uint8_t> bytes, std::uint32_t& value) {
  // The magic comes before the length, so a short text file is kNotElf while a cut-off ELF file is
  // kDamaged. The field reads below rely on the length test.
  if (!HasElfMagic(bytes)) return ElfProblem::kNotElf;
  if (bytes.size() < kHeaderSize) return ElfProblem::kDamaged;
  if (bytes[kClassAt] != kClass32 || bytes[kDataAt] != kBigEndian) return ElfProblem::kNotBigEndian32;
  // The field is stored before it is tested, so on a mismatch the caller already has the offending
  // machine or type to report.
  value = Be16(bytes, kMachineAt);
  if (value != kElfMachineH8) return ElfProblem::kNotH8;
  value = Be16(bytes, kTypeAt);
  if (value != kElfTypeExecutable) return ElfProblem::kNotExecutable;
  // Clears the type left by the last test, so that a good file reports no value.
  value = 0;
  return ElfProblem::kNone;
}

// "main" for the C name "_main"; C++ names demangled ("Led::toggle()").
std::string DisplayName(const std::string& name) {
  // Only one underscore goes: "_main" becomes "main", and "__ZN3Led6toggleEv" becomes
  // "_ZN3Led6toggleEv", the form the demangler expects. A lone "_" stays as it is.
  std::string plain = name.size() > 1 && name[0] == '_' ? name.substr(1) : name;
  if (plain.rfind("_Z", 0) == 0) {
    int status = 0;
    // The demangler allocates its result with malloc, so it must be released with free, not
    // delete.
    const std::unique_ptr<char, decltype(&std::free)> demangled(
        abi::__cxa_demangle(plain.c_str(), nullptr, nullptr, &status), &std::free);
    // A name that does not demangle falls through and is shown in its plain form.
    if (status == 0 && demangled) return demangled.get();
  }
  return plain;
}

}  // namespace

bool HasElfMagic(std::span<const std::uint8_t> bytes) {
  return bytes.size() >= 4 && bytes[0] == 0x7F && bytes[1] == 'E' && bytes[2] == 'L' && bytes[3] == 'F';
}

ElfFile ReadElf(std::span<const std::uint8_t> bytes) {
  ElfFile file;
  file.problem = CheckHeader(bytes, file.value);
  if (file.problem != ElfProblem::kNone) return file;
  file.entry = Be32(bytes, kEntryAt);
  const std::uint32_t table = Be32(bytes, kProgramHeadersAt);
  const std::uint16_t entry_size = Be16(bytes, kProgramHeaderSizeAt);
  const std::uint16_t count = Be16(bytes, kProgramHeaderCountAt);
  // Entries may be larger than the 32 bytes used here, so the file's own entry size is the stride.
  // The product is taken in 64 bits. A count of zero is no damage: it gives a file without
  // segments.
  if (count > 0 && (entry_size < kProgramHeaderSize || !Inside(bytes, table, std::uint64_t{entry_size} * count))) {
    file.problem = ElfProblem::kDamaged;
    return file;
  }
  for (std::uint32_t i = 0; i < count; ++i) {
    const std::size_t at = table + std::size_t{entry_size} * i;
    if (Be32(bytes, at) != kLoadSegment) continue;
    ElfSegment segment;
    segment.index = i;
    segment.offset = Be32(bytes, at + 4);
    segment.virtual_address = Be32(bytes, at + 8);
    segment.physical = Be32(bytes, at + 12);
    segment.size = Be32(bytes, at + 16);
    // Skipped before the range check, so the offset of an empty segment is never judged.
    if (segment.size == 0) continue;  // .bss only: nothing for the flash
    if (!Inside(bytes, segment.offset, segment.size)) {
      file.problem = ElfProblem::kDamaged;
      // Drops the segments already collected, so a damaged file never hands out a partial list.
      file.segments.clear();
      return file;
    }
    file.segments.push_back(segment);
  }
  return file;
}

std::vector<ElfSymbol> ReadElfSymbols(std::span<const std::uint8_t> bytes) {
  std::vector<ElfSymbol> symbols;
  std::uint32_t value = 0;
  if (CheckHeader(bytes, value) != ElfProblem::kNone) return symbols;
  const std::uint32_t table = Be32(bytes, kSectionHeadersAt);
  const std::uint16_t entry_size = Be16(bytes, kSectionHeaderSizeAt);
  const std::uint16_t count = Be16(bytes, kSectionHeaderCountAt);
  // Symbols are optional, so a missing or unusable section table gives an empty list and not an
  // error.
  if (count == 0 || entry_size < kSectionHeaderSize || !Inside(bytes, table, std::uint64_t{entry_size} * count)) {
    return symbols;
  }
  const auto section = [&](std::uint32_t i) { return table + std::size_t{entry_size} * i; };
  for (std::uint32_t i = 0; i < count; ++i) {
    const std::size_t at = section(i);
    if (Be32(bytes, at + 4) != kSymbolTable) continue;
    const std::uint32_t offset = Be32(bytes, at + 16);
    const std::uint32_t size = Be32(bytes, at + 20);
    const std::uint32_t link = Be32(bytes, at + 24);
    // The link is the index of the string table's section header; it must be below the count
    // before that header is read.
    if (!Inside(bytes, offset, size) || link >= count) break;
    const std::size_t strings_at = section(link);
    const std::uint32_t strings = Be32(bytes, strings_at + 16);
    const std::uint32_t strings_size = Be32(bytes, strings_at + 20);
    if (Be32(bytes, strings_at + 4) != kStringTable || !Inside(bytes, strings, strings_size)) break;
    // A trailing piece shorter than one symbol is ignored.
    for (std::uint32_t s = 0; s + kSymbolSize <= size; s += kSymbolSize) {
      const std::size_t sym = offset + s;
      const std::uint32_t name = Be32(bytes, sym);
      const std::uint8_t type = bytes[sym + 12] & 0x0F;
      const std::uint16_t section_index = Be16(bytes, sym + 14);
      // Undefined, absolute (the linker script's numbers such as the stack size) and other special
      // section indexes name no place in the program.
      if (name == 0 || name >= strings_size || section_index == 0 || section_index >= kFirstReservedSection) continue;
      // Leaves out the section and file symbols, among other types.
      if (type != kFunctionSymbol && type != kObjectSymbol && type != kNoTypeSymbol) continue;
      const char* begin = reinterpret_cast<const char*>(bytes.data()) + strings + name;
      // The search for the terminator stops at the end of the string table, so a name that runs
      // off it is skipped, not read past the table.
      const std::size_t length = std::string_view(begin, strings_size - name).find('\0');
      if (length == std::string_view::npos || length == 0) continue;
      std::string text(begin, length);
      if (text.rfind(".L", 0) == 0) continue;  // the assembler's local labels
      symbols.push_back({Be32(bytes, sym + 4), Be32(bytes, sym + 8), type == kFunctionSymbol, std::move(text)});
    }
    // Only the first symbol table is used.
    break;
  }
  // Stable, so symbols at one address keep their order from the table.
  std::stable_sort(symbols.begin(), symbols.end(),
                   [](const ElfSymbol& a, const ElfSymbol& b) { return a.address < b.address; });
  return symbols;
}

SymbolNames::SymbolNames(std::vector<ElfSymbol> symbols) : symbols_(std::move(symbols)) {
  // Of several symbols at one address, a sized function is the best name: keep it first.
  std::stable_sort(symbols_.begin(), symbols_.end(), [](const ElfSymbol& a, const ElfSymbol& b) {
    if (a.address != b.address) return a.address < b.address;
    // Comparing the two truth values with > puts true first, so a sized function precedes its
    // neighbours at the same address.
    return (a.function && a.size > 0) > (b.function && b.size > 0);
  });
}

// With symbols at 0x100 (size 0x20) and 0x200, address 0x11a finds 0x200 as the first one above,
// steps back to 0x100 and yields "+0x1a" after the name. Address 0x120 lies past the 0x20 bytes
// and gets no name.
std::optional<std::string> SymbolNames::Name(std::uint32_t address) const {
  auto after = std::upper_bound(symbols_.begin(), symbols_.end(), address,
                                [](std::uint32_t a, const ElfSymbol& s) { return a < s.address; });
  // The address lies below the first symbol, or there are no symbols; stepping back would leave
  // the list.
  if (after == symbols_.begin()) return std::nullopt;
  const std::uint32_t start = std::prev(after)->address;
  // The step back lands on the last symbol of a group at one address; this search returns to the
  // first, which the constructor made the preferred one.
  auto best = std::lower_bound(symbols_.begin(), after, start,
                               [](const ElfSymbol& s, std::uint32_t a) { return s.address < a; });
  const ElfSymbol& symbol = *best;
  const std::uint32_t offset = address - symbol.address;
  // A symbol without a size ends where the next address group begins. In the last group nothing
  // marks its end, so it names nothing.
  if (symbol.size > 0 ? offset >= symbol.size : after == symbols_.end()) return std::nullopt;
  std::string text = DisplayName(symbol.name);
  if (offset != 0) {
    // The longest text is "+0x" and eight digits, 12 bytes with the terminator.
    char hex[16];
    std::snprintf(hex, sizeof hex, "+0x%x", static_cast<unsigned>(offset));
    text += hex;
  }
  return text;
}

}  // namespace zq::image
