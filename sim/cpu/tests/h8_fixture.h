#pragma once
// A small board for the CPU tests: 128 KiB of flash at 0x000000 (read-only to the CPU), on-chip RAM
// at 0xFFEF10-0xFFFF0F and a test-only result register at 0xFFFFF0, through which the assembled
// self-checking programs report: 0x00 for pass, otherwise the number of the failed check.

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "sim/cpu/bus.h"
#include "sim/cpu/cpu.h"

namespace zq::sim::testing {

inline constexpr Address kRamBase = 0xFFEF10;
inline constexpr std::uint32_t kRamSize = 0x1000;
inline constexpr Address kFlashSize = 0x20000;
inline constexpr Address kResultRegister = 0xFFFFF0;
inline constexpr Address kProgramBase = 0xFFF000;  // where h8_program.ld links code

// The register the programs write their result to; a write ends the current run.
class ResultRegister : public Device {
 public:
  explicit ResultRegister(Bus& bus) : bus_(bus) {}
  void Advance(States) override {}
  std::uint8_t Read8(Address) override { return 0; }
  void Write8(Address, std::uint8_t value) override {
    written_ = true;
    value_ = value;
    bus_.EndRunBy(0);
  }
  bool written() const { return written_; }
  std::uint8_t value() const { return value_; }

 private:
  Bus& bus_;
  bool written_ = false;
  std::uint8_t value_ = 0;
};

// One instruction of an objdump -d listing.
struct ListedInstruction {
  Address address;
  std::vector<std::uint8_t> bytes;
  std::string mnemonic;
  std::string operands;
};

// Reads an objdump -d listing (instructions spread over continuation lines are joined).
std::vector<ListedInstruction> ReadListing(const std::string& path, std::string* error);

// The path of an assembled program's file in the build ("busy_loop", ".mot").
std::string ProgramFile(const std::string& name, const std::string& extension);

// Reads the data records of an S-record file and hands each to `store` (address, bytes), which
// returns false for an address it cannot hold; false with a message for a bad file.
using SrecStore = std::function<bool(Address, const std::vector<std::uint8_t>&)>;
bool ReadSrec(const std::string& path, const SrecStore& store, std::string* error);

class H8Board {
 public:
  H8Board();

  // Loads S-records into flash and RAM; false with a message for a bad file or an address outside.
  bool LoadSrec(const std::string& path, std::string* error);
  // Loads the assembled program NAME and starts the CPU at its first byte.
  bool LoadProgram(const std::string& name, std::string* error);
  // Runs until the program reports, the CPU leaves the running state or `limit` states passed.
  void RunToResult(States limit = 2'000'000);
  // Places raw instruction bytes at `at` (RAM or flash).
  void Poke(Address at, const std::vector<std::uint8_t>& bytes);

  Bus bus;
  std::vector<std::uint8_t> flash;
  std::vector<std::uint8_t> ram;
  std::vector<std::uint8_t> top;  // the 8-bit module area below the result register, as plain RAM
  Cpu cpu;
  ResultRegister result;
};

}  // namespace zq::sim::testing
