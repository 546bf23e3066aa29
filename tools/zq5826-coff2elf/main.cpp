// zq5826-coff2elf IN OUT: the linked COFF program that gcc-h8300-hms writes, as an ELF file that
// GDB for the H8 reads (sections with their load and run addresses, symbols, stabs).
#include <CLI/CLI.hpp>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "tools/zq5826-coff2elf/coff_file.h"
#include "image/safe_text.h"
#include "tools/zq5826-coff2elf/elf_file.h"

namespace {

enum class ExitCode : int {
  kDone = 0,    // converted, or --help or --version
  kInput = 1,   // IN cannot be read or is not a linked H8 COFF program
  kUsage = 2,   // the command line is wrong
  kOutput = 3,  // OUT cannot be written
};

constexpr char kProgram[] = "zq5826-coff2elf";
constexpr char kExitCodesHelp[] =
    "Exit codes: 0 converted, 1 the input (IN) cannot be read or is not a linked H8 COFF program,\n"
    "2 usage, 3 the output (OUT) cannot be written.";

// The file's name and the reason (which may hold names read from the file) are printed escaped.
int Fail(ExitCode code, const std::string& path, const std::string& why) {
  std::fprintf(stderr, "%s: %s: %s\n", kProgram, zq::image::TerminalText(path).c_str(),
               zq::image::TerminalText(why).c_str());
  return static_cast<int>(code);
}

}  // namespace

int main(int argc, char** argv) {
  CLI::App app{
      "zq5826-coff2elf: converts a linked H8 COFF program (gcc-h8300-hms, -gstabs for source-level\n"
      "debugging) into an ELF file for GDB"};
  app.set_version_flag("--version", std::string(kProgram) + " " ZQ_VERSION);
  app.footer(kExitCodesHelp);
  std::string in_path;
  std::string out_path;
  app.add_option("IN", in_path, "the linked COFF program (h8300-hms-gcc ... -o IN)")->required();
  app.add_option("OUT", out_path, "the ELF file to write")->required();
  try {
    app.parse(argc, argv);
  } catch (const CLI::ParseError& e) {
    return app.exit(e) == 0 ? 0 : static_cast<int>(ExitCode::kUsage);
  }

  std::ifstream in(in_path, std::ios::binary);
  if (!in) return Fail(ExitCode::kInput, in_path, std::strerror(errno));
  const std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (in.bad()) return Fail(ExitCode::kInput, in_path, std::strerror(errno));
  in.close();

  const zq::coff2elf::CoffResult coff = zq::coff2elf::ReadCoff(bytes);
  if (!coff.file) return Fail(ExitCode::kInput, in_path, coff.error);
  const std::vector<std::uint8_t> elf = zq::coff2elf::WriteElf(*coff.file);

  // Written beside OUT and renamed over it, so that a failed run never leaves half a file.
  const std::string temporary = out_path + ".part";
  std::FILE* out = std::fopen(temporary.c_str(), "wb");
  if (out == nullptr) return Fail(ExitCode::kOutput, out_path, std::strerror(errno));
  const bool written = std::fwrite(elf.data(), 1, elf.size(), out) == elf.size();
  const int write_error = errno;
  const bool closed = std::fclose(out) == 0;
  if (!written || !closed || std::rename(temporary.c_str(), out_path.c_str()) != 0) {
    const int error = !written ? write_error : errno;
    std::remove(temporary.c_str());
    return Fail(ExitCode::kOutput, out_path, std::strerror(error));
  }
  return 0;
}
