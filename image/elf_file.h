#pragma once
// An ELF executable for the H8/300H as the board needs it: the header checked (32-bit, big-endian,
// an executable, machine 46 for the whole H8/300 family), the PT_LOAD segments with their physical
// addresses and file bytes, and the function and object symbols for naming addresses. Read from
// the file's bytes in memory; every offset and size is checked against them before it is used.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace zq::image {

inline constexpr std::uint16_t kElfMachineH8 = 46;      // EM_H8_300: every H8/300 family member
inline constexpr std::uint16_t kElfTypeExecutable = 2;  // ET_EXEC

// True when the bytes begin with the ELF magic (0x7F 'E' 'L' 'F').
bool HasElfMagic(std::span<const std::uint8_t> bytes);

enum class ElfProblem {
  kNone,
  kNotElf,          // no ELF magic
  kNotBigEndian32,  // not ELFCLASS32 with ELFDATA2MSB, as every H8 file is
  kNotH8,           // e_machine is not 46 (value: the machine)
  kNotExecutable,   // e_type is not ET_EXEC, for example an object file not linked yet (value: the type)
  kDamaged,         // the header, a program header or a segment's bytes lie outside the file
};

// A loadable segment: `size` bytes of the file at `offset` belong at the physical address.
struct ElfSegment {
  std::uint32_t index = 0;  // its number among the program headers
  std::uint32_t physical = 0;
  std::uint32_t virtual_address = 0;
  std::uint32_t offset = 0;
  std::uint32_t size = 0;  // p_filesz: what the file holds (the rest up to p_memsz is zeros at run time)
};

struct ElfSymbol {
  std::uint32_t address = 0;
  std::uint32_t size = 0;
  bool function = false;
  std::string name;  // as the linker has it (C names with their leading "_")
};

struct ElfFile {
  ElfProblem problem = ElfProblem::kNone;
  std::uint32_t value = 0;  // the e_machine or e_type of kNotH8 and kNotExecutable
  std::uint32_t entry = 0;
  std::vector<ElfSegment> segments;  // PT_LOAD with file bytes, in program header order
};

// The header and the loadable segments of `bytes`.
ElfFile ReadElf(std::span<const std::uint8_t> bytes);

// The named function and object symbols of `bytes` (the .symtab section), sorted by address; empty
// when there is none or the file is not a valid ELF file. Labels the assembler keeps (".L...") and
// file and section symbols are left out.
std::vector<ElfSymbol> ReadElfSymbols(std::span<const std::uint8_t> bytes);

// Names addresses by the symbol that contains them: "main+0x1a", or "main" at its start.
class SymbolNames {
 public:
  SymbolNames() = default;
  explicit SymbolNames(std::vector<ElfSymbol> symbols);
  bool empty() const { return symbols_.empty(); }
  // The name of the symbol at or below `address` whose extent covers it (a symbol without a size
  // covers up to the next symbol), with the offset; empty when none does. C names lose their "_".
  std::optional<std::string> Name(std::uint32_t address) const;

 private:
  std::vector<ElfSymbol> symbols_;
};

}  // namespace zq::image
