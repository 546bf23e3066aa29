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
// to disk exactly as it was read (a leading UTF-8 mark, other keys, other values, comments, blank
// lines, and each line's own line end: LF, CR LF, CR CR LF, or none on the last line). A line break is
// an LF; carriage returns right before it, or at the very end of the file, belong to the line end.
// Lines that this program writes get the line end of the format line (LF when it has none).
// Only a hex list continues on the next line, when its data (before any comment) ends in a backslash;
// a backslash at the end of a comment or of another kind of value is just text.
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

  // Every value definition in file order, repeated definitions included.
  struct Entry {
    std::string key;
    std::string name;
    RegValue value;
    friend bool operator==(const Entry&, const Entry&) = default;
  };
  std::vector<Entry> Entries() const;

  std::string Serialize() const;

 private:
  enum class Kind { kOther, kSection, kValue };
  struct Line {
    std::string text;  // without its line end
    std::string end;   // the line end as read: "\n", "\r\n", "\r\r\n", ... or "" at the end of the file
  };
  struct Chunk {
    Kind kind = Kind::kOther;
    std::vector<Line> lines;  // the physical lines
    std::string key;          // kSection: the key path
    std::string name;         // kValue: the value name ("" for the default value "@")
    RegValue value;           // kValue
  };
  // Index of the chunk that defines `name` in `key` (last definition), or -1.
  int FindChunk(std::string_view key, std::string_view name) const;
  // Lines of new text, each ended with `end`.
  std::vector<Line> NewLines(std::vector<std::string> texts, const std::string& end) const;
  // Gives the last line before chunk `index` a line break, so that text can follow it.
  void EndLineBefore(std::size_t index);

  std::vector<Chunk> chunks_;
  bool utf8_mark_ = false;
  std::string eol_ = "\n";
};

// The lines that store one value, as written to a file ("name"="text", dword:, hex: or hex(N):).
std::vector<std::string> FormatRegValue(std::string_view name, const RegValue& value);

}  // namespace zq::app
