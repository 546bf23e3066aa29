/*
 * Writes one-bit signals as a value change dump. Wires are added first, Begin writes the header
 * and starting values, Change then appends differences, and Finish stamps the end time.
 */
#include "sim/chip/vcd_writer.h"

namespace zq::sim {
namespace {

constexpr const char* kVersion = "$version zq5826-sim $end\n";
constexpr const char* kTimescale = "$timescale 1 ns $end\n";

// Identifier codes from the printable characters '!' to '~', shortest first.
std::string IdOf(std::size_t index) {
  std::string id;
  // Base 94, lowest digit first: index 0 gives '!', 93 gives '~', and 94 gives '!' followed by
  // '"'.
  do {
    id.push_back(static_cast<char>('!' + index % 94));
    index /= 94;
  } while (index > 0);
  return id;
}

}  // namespace

// The returned index is the handle for Change. Add wires before Begin, which writes the only
// declarations.
int VcdWriter::AddWire(const std::string& scope, const std::string& name, char initial) {
  wires_.push_back(Wire{scope, name, IdOf(wires_.size()), initial});
  return static_cast<int>(wires_.size() - 1);
}

void VcdWriter::Begin() {
  std::fputs(kVersion, out_);
  std::fputs(kTimescale, out_);
  // One scope per group, in the order the groups first appear.
  std::vector<std::string> scopes;
  for (const Wire& w : wires_) {
    bool known = false;
    for (const std::string& s : scopes) known |= s == w.scope;
    if (!known) scopes.push_back(w.scope);
  }
  for (const std::string& s : scopes) {
    std::fprintf(out_, "$scope module %s $end\n", s.c_str());
    for (const Wire& w : wires_) {
      if (w.scope == s) std::fprintf(out_, "$var wire 1 %s %s $end\n", w.id.c_str(), w.name.c_str());
    }
    std::fputs("$upscope $end\n", out_);
  }
  std::fputs("$enddefinitions $end\n#0\n$dumpvars\n", out_);
  for (const Wire& w : wires_) std::fprintf(out_, "%c%s\n", w.value, w.id.c_str());
  std::fputs("$end\n", out_);
  begun_ = true;
}

void VcdWriter::WriteTime(std::uint64_t ns) {
  // Keeps the stamps rising: a change at or before the last time goes under the stamp already
  // written.
  if (ns <= time_) return;
  time_ = ns;
  std::fprintf(out_, "#%llu\n", static_cast<unsigned long long>(ns));
}

void VcdWriter::Change(int wire, char value, std::uint64_t ns) {
  Wire& w = wires_[static_cast<std::size_t>(wire)];
  if (w.value == value) return;
  w.value = value;
  // Before Begin the value is only stored, and the starting dump then carries it.
  if (!begun_) return;
  WriteTime(ns);
  std::fprintf(out_, "%c%s\n", value, w.id.c_str());
}

void VcdWriter::Finish(std::uint64_t ns) {
  WriteTime(ns);
  // Flushes but does not close the stream.
  std::fflush(out_);
}

}  // namespace zq::sim
