#pragma once
// A settings file in the REGEDIT4 text format of the Windows registry editor:
//
//   REGEDIT4
//
//   [HKEY_CURRENT_USER\Software\...\Startup]
//   "Port"="COM1"
//   "Count"=dword:00000010
//   "Blob"=hex:01,02,ff
//   "Path"=hex(2):25,48,4f,4d,45,25,00
//
// The file is kept line by line: everything other than the values that this program sets goes back
// to disk exactly as it was read (other keys, other values, comments, blank lines, line ends).
// Key paths and value names are matched without regard to ASCII case, as the registry matches them.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/settings/registry.h"

namespace zq::app {

class RegFile {
 public:
  // A file holding only the format line.
  static RegFile Empty();
  // Nullopt when `text` is not a REGEDIT4 file that this reader understands: another first line, a
  // value outside a key, a line of unknown form, a bad escape, hex digit or type, a deletion entry.
  static std::optional<RegFile> Parse(std::string_view text);

  // `key` is the full path with its root, e.g. "HKEY_CURRENT_USER\Software\X".
  bool HasKey(std::string_view key) const;
  // Appends the key (an empty section) when the file does not have it.
  void AddKey(std::string_view key);
  // The value `name` of `key`; when the file defines it more than once, the last definition counts.
  std::optional<RegValue> Find(std::string_view key, std::string_view name) const;
  // Replaces the value that Find would return, or adds it to the key's last section (the key is added
  // when missing).
  void Set(std::string_view key, std::string_view name, const RegValue& value);

  std::string Serialize() const;

 private:
  enum class Kind { kOther, kSection, kValue };
  struct Chunk {
    Kind kind = Kind::kOther;
    std::vector<std::string> lines;  // the physical lines, without line ends
    std::string key;                 // kSection: the key path
    std::string name;                // kValue: the value name ("" for the default value "@")
    RegValue value;                  // kValue
  };
  // Index of the chunk that defines `name` in `key` (last definition), or -1.
  int FindChunk(std::string_view key, std::string_view name) const;

  std::vector<Chunk> chunks_;
  std::string eol_ = "\n";
};

// The lines that store one value, as written to a file ("name"="text", dword:, hex: or hex(N):).
std::vector<std::string> FormatRegValue(std::string_view name, const RegValue& value);

}  // namespace zq::app
