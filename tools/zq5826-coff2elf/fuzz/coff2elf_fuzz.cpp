// Fuzzes the COFF reader and the ELF writer with arbitrary file contents: a refused input has its
// reason; an accepted one has every loaded section inside the address space, and the ELF file made
// from it stays within a few times the input's size plus the address space (so a damaged size or
// offset can never make it allocate or write gigabytes; bench/fuzz also runs it with a memory limit).

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <span>
#include <vector>

#include "tools/zq5826-coff2elf/coff_file.h"
#include "tools/zq5826-coff2elf/elf_file.h"

namespace {

void Check(bool ok, const char* what) {
  if (!ok) {
    std::fprintf(stderr, "fuzz check failed: %s\n", what);
    std::abort();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const zq::coff2elf::CoffResult coff = zq::coff2elf::ReadCoff(std::span<const std::uint8_t>(data, size));
  if (!coff.file) {
    Check(!coff.error.empty(), "a refused input without its reason");
    return 0;
  }
  for (const zq::coff2elf::CoffSection& section : coff.file->sections) {
    if (!zq::coff2elf::IsLoaded(section)) continue;
    Check(std::uint64_t{section.run_address} + section.size <= zq::coff2elf::kAddressSpaceSize,
          "a loaded section runs beyond the address space");
    Check(std::uint64_t{section.load_address} + section.size <= zq::coff2elf::kAddressSpaceSize,
          "a loaded section loads beyond the address space");
  }
  const std::vector<std::uint8_t> elf = zq::coff2elf::WriteElf(*coff.file);
  // Contents, names and symbols at most as large as in the input (section and program headers
  // smaller than COFF's), and zeros for the sections without contents up to the address space.
  Check(elf.size() <= 4 * size + zq::coff2elf::kAddressSpaceSize + 1024, "the ELF file outgrows its input");
  return 0;
}
