/*
 * Builds an ELF32 image in one growing byte vector from a parsed COFF program. WriteElf makes the
 * section headers, reserves the front for the file and program headers, appends contents, symbols,
 * string tables and section headers, then fills the front once the offsets are known. COFF
 * sections keep their order behind the null section, so COFF's 1-based section numbers serve as
 * ELF indices unchanged; dropping or moving a section would break symbols and links. KindOf's
 * answer steers headers, contents, segments and symbol types alike. The two string tables collect
 * names along the way, so each must be complete before its bytes are appended.
 */
#include "tools/zq5826-coff2elf/elf_file.h"

#include <algorithm>
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "image/big_endian.h"

namespace zq::coff2elf {
namespace {

using image::Be16;
using image::Be32;
using image::PutBe16;
using image::PutBe32;

// Sizes in the file, not sizeof the structs below: records are written field by field, and
// ElfSymbol has no member for st_other.
constexpr std::uint32_t kHeaderSize = 52;
constexpr std::uint32_t kProgramHeaderSize = 32;
constexpr std::uint32_t kSectionHeaderSize = 40;
constexpr std::uint32_t kSymbolSize = 16;
constexpr std::uint32_t kStabEntrySize = 12;

constexpr std::uint32_t kShtNull = 0, kShtProgbits = 1, kShtSymtab = 2, kShtStrtab = 3, kShtNobits = 8;
constexpr std::uint32_t kShfWrite = 1, kShfAlloc = 2, kShfExec = 4;
constexpr std::uint32_t kPtLoad = 1, kPfX = 1, kPfW = 2, kPfR = 4;
constexpr std::uint8_t kStbLocal = 0, kStbGlobal = 1, kStbWeak = 2;
constexpr std::uint8_t kSttNotype = 0, kSttObject = 1, kSttFunc = 2, kSttFile = 4;
constexpr std::uint16_t kShnAbs = 0xFFF1;
constexpr std::uint16_t kShnUndef = 0;
// COFF's derived type "function" in bits 4-5 of n_type.
constexpr std::uint16_t kCoffTypeFunction = 0x20;
// The mask leaves only the first derivation: 0x24 & 0x30 is 0x20, a function, while 0x14 & 0x30 is
// 0x10 and is not one.
constexpr std::uint16_t kCoffDerivedMask = 0x30;

// What a COFF section becomes.
struct SectionKind {
  bool alloc = false;
  bool nobits = false;
  bool code = false;
  bool writable = false;
};

// The order of the tests decides: a section that is not loaded keeps all four fields false, zeros
// come next, and the text flag wins over the data flag. A loaded section with neither flag ends up
// allocated and read-only.
SectionKind KindOf(const CoffSection& section) {
  SectionKind kind;
  if (!IsLoaded(section)) return kind;  // debugging information and notes
  kind.alloc = true;
  if (IsBss(section)) {
    kind.nobits = true;
    kind.writable = true;
  } else if ((section.flags & kStypText) != 0) {
    kind.code = true;
  } else {
    kind.writable = (section.flags & kStypData) != 0;
  }
  return kind;
}

// A string table: offsets of names added, starting with the empty name.
class StringTable {
 public:
  // Returns the offset of the name, adding it with its closing zero only the first time. In a
  // fresh table "_main" gets 1 and "_x" then gets 7 (1 + 5 letters + the zero); adding "_main"
  // again returns 1.
  std::uint32_t Add(const std::string& name) {
    if (name.empty()) return 0;
    const auto found = offsets_.find(name);
    if (found != offsets_.end()) return found->second;
    const auto offset = static_cast<std::uint32_t>(bytes_.size());
    bytes_.insert(bytes_.end(), name.begin(), name.end());
    bytes_.push_back(0);
    offsets_.emplace(name, offset);
    return offset;
  }
  const std::vector<std::uint8_t>& bytes() const { return bytes_; }

 private:
  // The first zero byte is the empty name at offset 0, which Add returns without a lookup.
  std::vector<std::uint8_t> bytes_{0};
  std::map<std::string, std::uint32_t> offsets_;
};

struct ElfSymbol {
  std::uint32_t name = 0;
  std::uint32_t value = 0;
  std::uint32_t size = 0;
  std::uint8_t info = 0;
  std::uint16_t section = 0;
};

// Members stand in the order of the file's section header, ten fields of 4 bytes, which makes the
// 40 of kSectionHeaderSize.
struct ElfSection {
  std::uint32_t name = 0;
  std::uint32_t type = kShtNull;
  std::uint32_t flags = 0;
  std::uint32_t address = 0;
  std::uint32_t offset = 0;
  std::uint32_t size = 0;
  std::uint32_t link = 0;
  std::uint32_t info = 0;
  std::uint32_t align = 0;
  std::uint32_t entry_size = 0;
};

// A symbol's ELF binding, or nothing for the classes that are not kept (debugging entries of COFF's
// own format, section symbols, the compiler's local labels).
std::optional<std::uint8_t> BindingOf(const CoffSymbol& symbol) {
  // Tested before the section number and the name, since the next line would drop a file symbol
  // that sits in the debug section or whose name starts with a dot.
  if (symbol.storage_class == kClassFile) return kStbLocal;
  if (symbol.section == kSectionDebug || symbol.name.empty() || symbol.name[0] == '.') return std::nullopt;
  switch (symbol.storage_class) {
    case kClassExternal: return kStbGlobal;
    case kClassWeakExternal: return kStbWeak;
    case kClassStatic:
    case kClassLabel:
    case kClassHidden: return kStbLocal;
    default: return std::nullopt;
  }
}

// Functions are the external symbols of code sections and the static ones that carry C's leading
// underscore; other labels there (those of assembly code) stay without a type. Symbols of data
// sections are objects.
std::uint8_t TypeOf(const CoffSymbol& symbol, const std::vector<CoffSection>& sections) {
  if (symbol.storage_class == kClassFile) return kSttFile;
  // Undefined, absolute and debug symbols have no section to look up, and the index below would be
  // negative. A positive number must not exceed the count of sections, as it is not checked here.
  if (symbol.section <= 0) return kSttNotype;
  const SectionKind kind = KindOf(sections[static_cast<std::size_t>(symbol.section - 1)]);
  if (!kind.alloc) return kSttNotype;
  if (kind.code) {
    const bool function = (symbol.type & kCoffDerivedMask) == kCoffTypeFunction ||
                          symbol.storage_class == kClassExternal || symbol.name.starts_with('_');
    return function ? kSttFunc : kSttNotype;
  }
  return kSttObject;
}

// Turns the kept COFF symbols into ELF symbols, adding their names to `names` and setting
// `first_global` to the index after the last local symbol.
std::vector<ElfSymbol> MakeSymbols(const CoffFile& coff, StringTable& names, std::uint32_t* first_global) {
  struct Kept {
    const CoffSymbol* coff;
    std::uint8_t binding;
    std::uint8_t type;
  };
  std::vector<Kept> kept;
  for (const CoffSymbol& symbol : coff.symbols) {
    const std::optional<std::uint8_t> binding = BindingOf(symbol);
    if (binding) kept.push_back({&symbol, *binding, TypeOf(symbol, coff.sections)});
  }
  // ELF lists the local symbols first.
  std::stable_partition(kept.begin(), kept.end(), [](const Kept& k) { return k.binding == kStbLocal; });

  // A function or object reaches to the next one's start in its section, or to the section's end.
  std::map<std::int16_t, std::vector<std::uint32_t>> starts;
  // Only typed symbols mark a start, so an untyped assembly label inside a function does not cut
  // its size short.
  for (const Kept& k : kept)
    if (k.type == kSttFunc || k.type == kSttObject) starts[k.coff->section].push_back(k.coff->value);
  for (auto& [section, values] : starts) std::sort(values.begin(), values.end());

  std::vector<ElfSymbol> symbols(1);  // index 0: the null symbol
  *first_global = 1;
  for (const Kept& k : kept) {
    ElfSymbol symbol;
    symbol.name = names.Add(k.coff->name);
    // Binding in the upper four bits, type in the lower: a global function is 1 << 4 | 2 = 0x12.
    symbol.info = static_cast<std::uint8_t>(k.binding << 4 | k.type);
    if (k.type == kSttFile) {
      symbol.section = kShnAbs;
    } else {
      symbol.value = k.coff->value;
      if (k.coff->section > 0)
        symbol.section = static_cast<std::uint16_t>(k.coff->section);
      else
        symbol.section = k.coff->section == kSectionAbsolute ? kShnAbs : kShnUndef;
    }
    if (k.type == kSttFunc || k.type == kSttObject) {
      const CoffSection& section = coff.sections[static_cast<std::size_t>(k.coff->section - 1)];
      const std::vector<std::uint32_t>& values = starts[k.coff->section];
      // The first start strictly above the value, so symbols sharing an address get the same size.
      // With starts 0x100, 0x100 and 0x140 in a section ending at 0x160, the sizes are 0x40, 0x40
      // and 0x20. The search needs the values sorted.
      const auto next = std::upper_bound(values.begin(), values.end(), symbol.value);
      const std::uint32_t end = next != values.end() ? *next : section.run_address + section.size;
      // A symbol at or past the section's end gets size 0; the unsigned difference would otherwise
      // wrap for one past it.
      symbol.size = end > symbol.value ? end - symbol.value : 0;
    }
    // Before the push, size() is this symbol's own index. Locals come first, so the last one
    // decides: two locals at 1 and 2 give 3, and none leaves 1.
    if (k.binding == kStbLocal) *first_global = static_cast<std::uint32_t>(symbols.size()) + 1;
    symbols.push_back(symbol);
  }
  return symbols;
}

void Align(std::vector<std::uint8_t>& out, std::size_t alignment) {
  while (out.size() % alignment != 0) out.push_back(0);
}

// Appends a string table to `out` and its section to `sections`. The section's own name is added
// first, so that a table may list itself (.shstrtab).
void AddStringSection(const std::string& name, const StringTable& table, StringTable& section_names,
                      std::vector<ElfSection>& sections, std::vector<std::uint8_t>& out) {
  ElfSection section;
  section.name = section_names.Add(name);
  section.type = kShtStrtab;
  section.offset = static_cast<std::uint32_t>(out.size());
  section.size = static_cast<std::uint32_t>(table.bytes().size());
  section.align = 1;
  out.insert(out.end(), table.bytes().begin(), table.bytes().end());
  sections.push_back(section);
}

}  // namespace

// The magic's distance from 0x8300 is added in bits 16 and up: 0x8303 gives 0x00830000. A magic
// below 0x8300 would wrap in 16 bits, so callers must pass one from the H8 range.
std::uint32_t ElfFlagsFor(std::uint16_t coff_magic) {
  return kElfFlagsH8300 + (std::uint32_t{static_cast<std::uint16_t>(coff_magic - kMagicH8300)} << 16);
}

std::vector<std::uint8_t> WriteElf(const CoffFile& coff) {
  StringTable section_names;
  StringTable symbol_names;
  std::vector<ElfSection> sections(1);  // index 0: the null section
  std::vector<std::uint8_t> out(kHeaderSize, 0);

  struct Segment {
    std::uint32_t offset, run, load, file_size, memory_size, flags;
  };
  std::vector<Segment> segments;
  for (const CoffSection& coff_section : coff.sections) {
    const SectionKind kind = KindOf(coff_section);
    ElfSection section;
    section.name = section_names.Add(coff_section.name);
    section.type = kind.nobits ? kShtNobits : kShtProgbits;
    section.flags = (kind.alloc ? kShfAlloc : 0u) | (kind.code ? kShfExec : 0u) | (kind.writable ? kShfWrite : 0u);
    section.address = kind.alloc ? coff_section.run_address : 0;
    section.size = coff_section.size;
    section.align = kind.alloc ? 2 : 1;
    if (coff_section.name == ".stab") {
      section.align = 4;
      section.entry_size = kStabEntrySize;
    }
    sections.push_back(section);
  }
  // Counts the null section too, so it is also the index .symtab will get. Three COFF sections
  // give 4, then .strtab is 5 and .shstrtab 6; the order in which they are appended below must
  // match.
  const auto section_count = static_cast<std::uint32_t>(sections.size());
  const std::uint32_t strtab_index = section_count + 1;
  const std::uint32_t shstrtab_index = section_count + 2;
  // .stab's entries name strings of .stabstr.
  for (std::size_t i = 0; i < coff.sections.size(); ++i)
    if (coff.sections[i].name == ".stab")
      for (std::size_t j = 0; j < coff.sections.size(); ++j)
        if (coff.sections[j].name == ".stabstr") sections[i + 1].link = static_cast<std::uint32_t>(j + 1);

  // Counted ahead because the contents start after the program headers. The condition must stay
  // the same as the one that fills `segments`, or the headers copied in at the end would overwrite
  // contents or leave a gap. Two loaded sections put the contents at 52 + 2 * 32 = 116.
  std::size_t load_count = 0;
  for (std::size_t i = 0; i < coff.sections.size(); ++i)
    if (KindOf(coff.sections[i]).alloc && coff.sections[i].size > 0) ++load_count;
  out.resize(kHeaderSize + load_count * kProgramHeaderSize, 0);

  for (std::size_t i = 0; i < coff.sections.size(); ++i) {
    const CoffSection& coff_section = coff.sections[i];
    ElfSection& section = sections[i + 1];
    const SectionKind kind = KindOf(coff_section);
    Align(out, 4);
    // A section of zeros records an offset too, though it adds no bytes there.
    section.offset = static_cast<std::uint32_t>(out.size());
    if (!kind.nobits) {
      out.insert(out.end(), coff_section.data.begin(), coff_section.data.end());
      out.resize(section.offset + coff_section.size, 0);  // a section without contents reads as zeros
    }
    // An empty or unloaded section keeps its section header but gets no program header.
    if (kind.alloc && coff_section.size > 0) {
      const std::uint32_t flags = kPfR | (kind.code ? kPfX : 0u) | (kind.writable ? kPfW : 0u);
      segments.push_back({section.offset, coff_section.run_address, coff_section.load_address,
                          kind.nobits ? 0 : coff_section.size, coff_section.size, flags});
    }
  }
  // ELF wants PT_LOAD entries in ascending p_vaddr order. Only the segments are sorted; the
  // section headers keep COFF's order, which the symbols' section indices rely on.
  std::stable_sort(segments.begin(), segments.end(), [](const Segment& a, const Segment& b) { return a.run < b.run; });

  std::uint32_t first_global = 1;
  // Must run before .strtab is appended, because it fills `symbol_names`.
  const std::vector<ElfSymbol> symbols = MakeSymbols(coff, symbol_names, &first_global);
  Align(out, 4);
  ElfSection symtab;
  symtab.name = section_names.Add(".symtab");
  symtab.type = kShtSymtab;
  symtab.offset = static_cast<std::uint32_t>(out.size());
  symtab.size = static_cast<std::uint32_t>(symbols.size()) * kSymbolSize;
  symtab.link = strtab_index;
  // For a symbol table, sh_info is the index of the first symbol that is not local.
  symtab.info = first_global;
  symtab.align = 4;
  symtab.entry_size = kSymbolSize;
  for (const ElfSymbol& symbol : symbols) {
    PutBe32(out, symbol.name);
    PutBe32(out, symbol.value);
    PutBe32(out, symbol.size);
    out.push_back(symbol.info);
    out.push_back(0);  // st_other: default visibility
    PutBe16(out, symbol.section);
  }
  sections.push_back(symtab);

  AddStringSection(".strtab", symbol_names, section_names, sections, out);
  // Comes last because its bytes are copied here: a section name added later would be missing from
  // the file.
  AddStringSection(".shstrtab", section_names, section_names, sections, out);

  Align(out, 4);
  const auto section_headers = static_cast<std::uint32_t>(out.size());
  for (const ElfSection& s : sections)
    for (const std::uint32_t field :
         {s.name, s.type, s.flags, s.address, s.offset, s.size, s.link, s.info, s.align, s.entry_size})
      PutBe32(out, field);

  // The identification is padded to 16 bytes and the fields after it take 36, which fills exactly
  // the 52 bytes reserved at the front of `out`.
  std::vector<std::uint8_t> header = {0x7F, 'E', 'L', 'F', 1 /* 32-bit */, 2 /* big-endian */, 1 /* version */};
  header.resize(16, 0);
  PutBe16(header, 2);  // ET_EXEC
  PutBe16(header, kElfMachineH8300);
  PutBe32(header, 1);  // EV_CURRENT
  PutBe32(header, coff.entry);
  PutBe32(header, segments.empty() ? 0 : kHeaderSize);
  PutBe32(header, section_headers);
  PutBe32(header, ElfFlagsFor(coff.magic));
  PutBe16(header, kHeaderSize);
  PutBe16(header, kProgramHeaderSize);
  PutBe16(header, static_cast<std::uint32_t>(segments.size()));
  PutBe16(header, kSectionHeaderSize);
  PutBe16(header, static_cast<std::uint32_t>(sections.size()));
  PutBe16(header, shstrtab_index);
  std::copy(header.begin(), header.end(), out.begin());

  // The final 1 in each entry is p_align, meaning no alignment: contents are placed at multiples
  // of 4 in the file without regard to their run addresses, and a larger value would require
  // offset and address to agree modulo it.
  std::vector<std::uint8_t> program_headers;
  for (const Segment& s : segments)
    for (const std::uint32_t field :
         {kPtLoad, s.offset, s.run, s.load, s.file_size, s.memory_size, s.flags, std::uint32_t{1}})
      PutBe32(program_headers, field);
  std::copy(program_headers.begin(), program_headers.end(), out.begin() + kHeaderSize);
  return out;
}

}  // namespace zq::coff2elf
