#pragma once
// An ELF32 big-endian executable for the H8 from a linked COFF program, as GDB reads it: one PT_LOAD
// program header per allocated section (run address as p_vaddr, load address as p_paddr), the
// sections with their contents (.stab and .stabstr as they are, .stab linked to .stabstr), and a
// symbol table made from the COFF symbols.

#include <cstdint>
#include <vector>

#include "tools/zq5826-coff2elf/coff_file.h"

namespace zq::coff2elf {

inline constexpr std::uint16_t kElfMachineH8300 = 46;  // EM_H8_300
// e_flags: the machine in bits 16-23, 0x80 for the H8/300 and one more for each COFF magic after
// 0x8300 (0x81 the H8/300H, 0x82 the H8S, 0x83 and 0x84 their normal modes), as GDB's file library
// maps them.
inline constexpr std::uint32_t kElfFlagsH8300 = 0x00800000;

std::uint32_t ElfFlagsFor(std::uint16_t coff_magic);

// The bytes of the ELF file.
std::vector<std::uint8_t> WriteElf(const CoffFile& coff);

}  // namespace zq::coff2elf
