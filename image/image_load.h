#pragma once
// One load for every front end: a file is read into the image buffer by the format that the caller
// names, or, for kAuto, by the first row of the format table whose rule matches the file's absolute
// path. The table, in the order it is tried:
//
//   ihex    Intel HEX      the path ends in ".hex" or ".ihx" (any case)
//   binary  raw binary     the upper-cased path contains ".BIN" anywhere, folders included
//   elf     ELF            the file begins with the ELF magic (0x7F "ELF"), whatever its name
//   srec    S-records      every other path
//
// The Intel HEX suffix comes first because it names the file's own type, while ".BIN" may stand in a
// folder's name (OUT.BIN/prog.hex is Intel HEX, OUT.BIN/prog.mot stays raw binary). ELF is known by
// its contents, after the two name rules, so that what they match is read as before. A new format
// is one loader and one row.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "image/load_options.h"
#include "image/load_ui.h"

namespace zq::image {

enum class ImageFormat { kAuto, kSRecord, kBinary, kIntelHex, kElf };

// One row of the format table.
struct FormatRow {
  ImageFormat format;
  std::string_view name;         // how the command line names it
  std::string_view description;  // what it is, for help texts
  // True when a file at this absolute path is read in this format (the rows are tried in order).
  bool (*matches)(std::string_view absolute_path);
  // The load: image length or -1, the report in options. Only the binary load uses the error box.
  std::int32_t (*load)(const std::string& path, ErrorBox& error_box, const LoadOptions& options);
  // The file name extensions of the format, in lower case without the dot, separated by blanks
  // ("mot s"): what help texts, the shell's completion and file dialogs offer for it.
  std::string_view extensions;
  // When kAuto takes the row, for help texts.
  std::string_view rule;
};

// The rows in the order kAuto tries them.
std::span<const FormatRow> Formats();

// A row's extensions one by one ("mot", "s").
std::vector<std::string_view> ExtensionsOf(const FormatRow& row);

// The format called `name` ("auto" or a row's name), or empty.
std::optional<ImageFormat> FormatNamed(std::string_view name);
// The name of `format` ("auto" for kAuto).
std::string_view FormatName(ImageFormat format);

// True when the path ends in ".hex" or ".ihx", in any case.
bool HasIntelHexSuffix(std::string_view path);

// True when the file at `path` (its name as UTF-8 or, on Windows, ANSI) can be read and begins with
// the ELF magic.
bool StartsWithElfMagic(std::string_view path);

// The path that the rules look at: `path` made absolute and lexically normal (as an open dialog
// returns a chosen file), or `path` itself when that fails.
std::string AbsolutePathForRules(const std::string& path);

// The format that `format` stands for: itself, or for kAuto the first row that matches the absolute
// path of `path`. Never kAuto.
ImageFormat ResolveFormat(const std::string& path, ImageFormat format);

struct LoadedImage {
  std::int32_t length = -1;                    // the image length, -1 on failure
  ImageFormat format = ImageFormat::kSRecord;  // the format the file was read in
};

// Loads `path` (given as it is; only the choice of format looks at the absolute path) in `format`.
// The options go to the chosen load unchanged: the pump, the stop test, the report, and strict for
// S-records.
LoadedImage LoadImageFile(const std::string& path, ImageFormat format, ErrorBox& error_box, const LoadOptions& options);

// Why a load in `format` failed, as a sentence for the user ("No such file.", "Line 7 is not a
// valid S-record."); empty for kNone and kStopped.
std::string LoadProblemText(const LoadReport& report, ImageFormat format);

}  // namespace zq::image
