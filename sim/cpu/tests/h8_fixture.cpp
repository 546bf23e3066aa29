/*
 * Sets up a small simulated board over plain byte vectors and fills it from assembler output.
 * S-records pass from ReadSrec through a store callback to Poke, which writes the vectors
 * directly, so flash that is read-only to the CPU can still be loaded. LoadProgram then points the
 * CPU at the entry address, and RunToResult drives it until the result register is written.
 * Listings take a separate path and only give tests the address, bytes and text of instructions.
 */
#include "sim/cpu/tests/h8_fixture.h"

#include <fstream>
#include <regex>
#include <sstream>

namespace zq::sim::testing {

std::string ProgramFile(const std::string& name, const std::string& extension) {
  return std::string(ZQ_H8_PROGRAM_DIR) + "/" + name + extension;
}

std::vector<ListedInstruction> ReadListing(const std::string& path, std::string* error) {
  std::vector<ListedInstruction> out;
  std::ifstream in(path);
  if (!in) {
    *error = "cannot open " + path;
    return out;
  }
  // "  fff000:\t01 00 6d f3 \tmov.l\ter3,@-er7" or a continuation line with bytes only.
  static const std::regex kLine(R"(^\s*([0-9a-f]+):\t((?:[0-9a-f]{2} )+)\s*(?:\t(\S+)\s*(.*))?$)");
  std::string line;
  while (std::getline(in, line)) {
    std::smatch m;
    // Headings, labels and blank lines do not match and are skipped, so a file without
    // instructions gives an empty list and no error.
    if (!std::regex_match(line, m, kLine)) continue;
    std::vector<std::uint8_t> bytes;
    std::istringstream hex(m[2].str());
    std::string b;
    while (hex >> b) bytes.push_back(static_cast<std::uint8_t>(std::stoul(b, nullptr, 16)));
    if (m[3].matched) {
      out.push_back(
          ListedInstruction{static_cast<Address>(std::stoul(m[1].str(), nullptr, 16)), bytes, m[3].str(), m[4].str()});
    } else if (!out.empty()) {
      out.back().bytes.insert(out.back().bytes.end(), bytes.begin(), bytes.end());
    }
  }
  return out;
}

// The bus gets raw pointers into the three vectors, so they must keep their size from here on. The
// top area starts where RAM ends, at 0xFFFF10, and its 0xE0 bytes reach just up to the result
// register at 0xFFFFF0.
H8Board::H8Board() : flash(kFlashSize, 0xFF), ram(kRamSize, 0), top(0xE0, 0), cpu(bus), result(bus) {
  bus.MapMemory(0, kFlashSize, flash.data(), AreaTiming::kOnChipMemory, false);
  bus.MapMemory(kRamBase, kRamSize, ram.data(), AreaTiming::kOnChipMemory);
  bus.MapMemory(kRamBase + kRamSize, 0xE0, top.data(), AreaTiming::kModule8Bit);
  bus.MapDevice(kResultRegister, 1, &result, AreaTiming::kModule8Bit);
}

void H8Board::Poke(Address at, const std::vector<std::uint8_t>& bytes) {
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    // Bytes that land outside flash and RAM, the top area included, are dropped silently; callers
    // that care must check the range first.
    const Address a = (at + static_cast<Address>(i)) & kAddressMask;
    if (a < kFlashSize) {
      flash[a] = bytes[i];
    } else if (a - kRamBase < kRamSize) {
      ram[a - kRamBase] = bytes[i];
    }
  }
}

bool ReadSrec(const std::string& path, const SrecStore& store, std::string* error) {
  std::ifstream in(path);
  if (!in) {
    *error = "cannot open " + path;
    return false;
  }
  std::string line;
  while (std::getline(in, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.size() < 4 || line[0] != 'S') continue;
    const char type = line[1];
    if (type != '1' && type != '2' && type != '3') continue;
    // S1, S2 and S3 records carry 2, 3 and 4 address bytes.
    const int address_bytes = type - '0' + 1;
    const unsigned count = static_cast<unsigned>(std::stoul(line.substr(2, 2), nullptr, 16));
    // The count covers address, data and checksum. An S1 record with count 05 has 2 data bytes and
    // needs at least 4 + 10 = 14 characters.
    if (line.size() < 4 + 2 * count || count < static_cast<unsigned>(address_bytes) + 1) {
      *error = "short record in " + path;
      return false;
    }
    const Address address = static_cast<Address>(std::stoul(line.substr(4, 2 * address_bytes), nullptr, 16));
    std::vector<std::uint8_t> data;
    // Stops one byte early, because the last counted byte is the checksum and not data.
    for (unsigned i = static_cast<unsigned>(address_bytes); i + 1 < count; ++i) {
      data.push_back(static_cast<std::uint8_t>(std::stoul(line.substr(4 + 2 * i, 2), nullptr, 16)));
    }
    if (!store(address, data)) {
      *error = "record outside flash and RAM in " + path;
      return false;
    }
  }
  return true;
}

bool H8Board::LoadSrec(const std::string& path, std::string* error) {
  return ReadSrec(
      path,
      [this](Address address, const std::vector<std::uint8_t>& data) {
        const Address end = address + static_cast<Address>(data.size());
        // The end is exclusive, and a record must lie wholly in one region.
        const bool in_flash = end <= kFlashSize;
        const bool in_ram = address >= kRamBase && end <= kRamBase + kRamSize;
        if (!in_flash && !in_ram) return false;
        Poke(address, data);
        return true;
      },
      error);
}

bool H8Board::LoadProgram(const std::string& name, std::string* error) {
  if (!LoadSrec(ProgramFile(name, ".mot"), error)) return false;
  cpu.SetEr(7, kRamBase + kRamSize);  // the programs set their own stack; this is a safe default
  cpu.Jump(kProgramBase);
  return true;
}

// The limit counts from the current time. A write to the result register ends a run early, hence
// the loop conditions. The written flag is never cleared, so after a report another call on the
// same board returns at once.
void H8Board::RunToResult(States limit) {
  const States until = bus.Now() + limit;
  while (!result.written() && cpu.state() == Cpu::State::kRunning && bus.Now() < until) {
    cpu.RunUntil(until);
  }
}

}  // namespace zq::sim::testing
