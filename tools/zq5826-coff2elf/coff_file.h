#pragma once
// The linked COFF file that h8300-hms-ld writes: file header, optional header, section headers with
// their load and run addresses, raw data, and the symbol table with its string table. Relocations
// and line numbers are not read: a linked program has them resolved already.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace zq::coff2elf {

// The header's magic numbers of the H8 family; the ELF flags name the same machine.
inline constexpr std::uint16_t kMagicH8300 = 0x8300;
inline constexpr std::uint16_t kMagicH8300Last = 0x8304;  // H8/300H, H8S, H8/300H and H8S normal mode

// Section flags (s_flags) that decide what a section becomes.
inline constexpr std::uint32_t kStypDsect = 0x0001;
inline constexpr std::uint32_t kStypNoload = 0x0002;
inline constexpr std::uint32_t kStypPad = 0x0008;
inline constexpr std::uint32_t kStypText = 0x0020;
inline constexpr std::uint32_t kStypData = 0x0040;
inline constexpr std::uint32_t kStypBss = 0x0080;
inline constexpr std::uint32_t kStypInfo = 0x0200;

// Storage classes (n_sclass) that the symbol table keeps.
inline constexpr std::uint8_t kClassExternal = 2;
inline constexpr std::uint8_t kClassStatic = 3;
inline constexpr std::uint8_t kClassLabel = 6;
inline constexpr std::uint8_t kClassFile = 103;
inline constexpr std::uint8_t kClassHidden = 106;
inline constexpr std::uint8_t kClassWeakExternal = 127;

// The H8/300H's addresses have 24 bits: whatever a program loads or runs lies below 16 MB.
inline constexpr std::uint64_t kAddressSpaceSize = 0x1000000;
// The largest input file: what the ELF file made from it holds (contents, symbols, names, each at
// most as large as in the input, and sections without contents up to the address space) stays
// far below the 4 GB that ELF32's offsets reach.
inline constexpr std::size_t kMaxFileSize = std::size_t{1} << 30;

// Section numbers (n_scnum) below 1.
inline constexpr std::int16_t kSectionUndefined = 0;
inline constexpr std::int16_t kSectionAbsolute = -1;
inline constexpr std::int16_t kSectionDebug = -2;

struct CoffSection {
  std::string name;
  std::uint32_t load_address = 0;  // s_paddr: where the bytes sit in flash
  std::uint32_t run_address = 0;   // s_vaddr: where the program uses them
  std::uint32_t size = 0;
  std::uint32_t flags = 0;
  std::vector<std::uint8_t> data;  // empty for .bss and sections without contents
};

struct CoffSymbol {
  std::string name;  // for a file symbol: the file's name from its auxiliary entry
  std::uint32_t value = 0;
  std::int16_t section = 0;  // 1-based section number, or one of kSection*
  std::uint16_t type = 0;
  std::uint8_t storage_class = 0;
};

struct CoffFile {
  std::uint16_t magic = 0;
  std::uint32_t entry = 0;
  std::vector<CoffSection> sections;
  std::vector<CoffSymbol> symbols;  // in file order, auxiliary entries left out
};

struct CoffResult {
  std::optional<CoffFile> file;
  std::string error;  // why the bytes are not a linked H8 COFF program, when `file` is empty
};

// Reads a linked H8 COFF program from its bytes. Every size and offset in them is checked before it
// is used: against the file, and for what the program loads against the address space; a file that
// would make the ELF file larger than its contents and symbols (contents or names counted twice,
// room without contents beyond the address space) is refused.
CoffResult ReadCoff(std::span<const std::uint8_t> bytes);

// True for a section that the program loads or uses at run time; false for debugging information
// (.stab, .debug*), notes (.comment) and the sections whose flags keep them out of memory.
bool IsLoaded(const CoffSection& section);

// True for a loaded section of zeros (.bss): it takes room in memory but none in the ELF file. Every
// other section without contents in the file is written there as zeros.
bool IsBss(const CoffSection& section);

}  // namespace zq::coff2elf
