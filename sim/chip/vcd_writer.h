#pragma once
// A Value Change Dump (IEEE 1364) of one-bit wires, written as the values change: the header
// ($version, $timescale 1 ns, one $scope per group of wires, $enddefinitions), the initial values
// at #0 under $dumpvars, then a #TIME line before the changes at each new time. Times never go back:
// a change given an earlier time than the last one written is written at the last one.

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace zq::sim {

class VcdWriter {
 public:
  // Writes to `out` (not closed here).
  explicit VcdWriter(std::FILE* out) : out_(out) {}

  // A wire in `scope` with its value at time 0 ('0', '1', 'x' or 'z'); only before Begin().
  int AddWire(const std::string& scope, const std::string& name, char initial);
  void Begin();
  // `wire` takes `value` at `ns`; a value equal to the wire's present one writes nothing.
  void Change(int wire, char value, std::uint64_t ns);
  // Writes the end time and flushes the file.
  void Finish(std::uint64_t ns);
  bool Failed() const { return std::ferror(out_) != 0; }

 private:
  struct Wire {
    std::string scope;
    std::string name;
    std::string id;
    char value;
  };
  void WriteTime(std::uint64_t ns);

  std::FILE* out_;
  std::vector<Wire> wires_;
  bool begun_ = false;
  std::uint64_t time_ = 0;
};

}  // namespace zq::sim
