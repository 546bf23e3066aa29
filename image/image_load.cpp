/*
 * Chooses the loader for an image file and turns a load's report into a sentence for the user. One
 * constant table ties each format to its name, its path rule and its load function, and lookups by
 * name, by format and by path all walk that table. LoadImageFile first settles the format, then
 * calls that row's loader with the caller's path and options. LoadProblemText works afterwards
 * from the filled report and needs the settled format, since some wordings depend on it.
 */
#include "image/image_load.h"

#include <array>
#include <cstdio>
#include <filesystem>
#include <string>
#include <system_error>

#include "image/binary_load.h"
#include "image/elf_load.h"
#include "image/image_buffer.h"
#include "image/intel_hex_load.h"
#include "image/srecord_load.h"

namespace zq::image {
namespace {

// Only `text` is folded, and only A-Z, so `suffix` must be given in lower case: "PROG.HEX" matches
// ".hex", but a suffix ".HEX" would match nothing.
bool EndsWithNoCase(std::string_view text, std::string_view suffix) {
  if (text.size() < suffix.size()) return false;
  const std::string_view tail = text.substr(text.size() - suffix.size());
  for (std::size_t i = 0; i < suffix.size(); ++i) {
    const char c = tail[i];
    const char lower = (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
    if (lower != suffix[i]) return false;
  }
  return true;
}

bool AnyPath(std::string_view) { return true; }

// The unnamed ErrorBox parameter only makes the signature fit FormatRow's load pointer.
std::int32_t LoadSRecordRow(const std::string& path, ErrorBox&, const LoadOptions& options) {
  return LoadSRecordFile(path, options);
}

std::int32_t LoadIntelHexRow(const std::string& path, ErrorBox&, const LoadOptions& options) {
  return LoadIntelHexFile(path, options);
}

std::int32_t LoadBinaryRow(const std::string& path, ErrorBox& error_box, const LoadOptions& options) {
  return LoadBinaryFile(path, error_box, options);
}

std::int32_t LoadElfRow(const std::string& path, ErrorBox&, const LoadOptions& options) {
  return LoadElfFile(path, options);
}

// Order matters: AnyPath accepts everything, so a row placed after the S-record one would never be
// picked by kAuto.
constexpr std::array<FormatRow, 4> kFormats = {{
    {ImageFormat::kIntelHex, "ihex", "Intel HEX", HasIntelHexSuffix, LoadIntelHexRow, "hex ihx",
     "when the path ends in .hex or .ihx"},
    {ImageFormat::kBinary, "binary", "raw binary", IsBinaryFileName, LoadBinaryRow, "bin",
     "when the upper-cased absolute path contains \".BIN\""},
    {ImageFormat::kElf, "elf", "ELF executable", StartsWithElfMagic, LoadElfRow, "elf",
     "when the file begins with the ELF magic"},
    {ImageFormat::kSRecord, "srec", "Motorola S-records", AnyPath, LoadSRecordRow, "mot s", "for any other path"},
}};

constexpr std::string_view kAutoName = "auto";

// kAuto has no row and would silently get the S-record one, so callers deal with it beforehand.
const FormatRow& RowOf(ImageFormat format) {
  for (const FormatRow& row : kFormats) {
    if (row.format == format) return row;
  }
  return kFormats.back();  // not reached: every format but kAuto has a row
}

}  // namespace

std::span<const FormatRow> Formats() { return kFormats; }

// For "mot s" the first blank is at 3: "mot" is stored, four characters are dropped, and "s" is
// stored as the last piece. A blank at position 0 stores nothing, so doubled blanks give no empty
// entry. The views point into the row's own text.
std::vector<std::string_view> ExtensionsOf(const FormatRow& row) {
  std::vector<std::string_view> out;
  std::string_view rest = row.extensions;
  while (!rest.empty()) {
    const std::size_t blank = rest.find(' ');
    if (blank != 0) out.push_back(rest.substr(0, blank));
    // Must come before the removal: npos + 1 wraps to 0, which would remove nothing and loop
    // forever.
    if (blank == std::string_view::npos) break;
    rest.remove_prefix(blank + 1);
  }
  return out;
}

std::optional<ImageFormat> FormatNamed(std::string_view name) {
  if (name == kAutoName) return ImageFormat::kAuto;
  for (const FormatRow& row : kFormats) {
    if (row.name == name) return row.format;
  }
  return std::nullopt;
}

std::string_view FormatName(ImageFormat format) {
  return format == ImageFormat::kAuto ? kAutoName : RowOf(format).name;
}

bool HasIntelHexSuffix(std::string_view path) { return EndsWithNoCase(path, ".hex") || EndsWithNoCase(path, ".ihx"); }

// Normalizing is purely textual and resolves no symbolic links. "x.bin/../prog.mot" loses its
// folder and so does not count as binary, while a plain "prog.mot" does when the current folder is
// OUT.BIN.
std::string AbsolutePathForRules(const std::string& path) {
  std::error_code error;
  const std::filesystem::path full = std::filesystem::absolute(path, error);
  return error ? path : full.lexically_normal().string();
}

ImageFormat ResolveFormat(const std::string& path, ImageFormat format) {
  if (format != ImageFormat::kAuto) return format;
  const std::string absolute = AbsolutePathForRules(path);
  for (const FormatRow& row : kFormats) {
    if (row.matches(absolute)) return row.format;
  }
  return ImageFormat::kSRecord;  // not reached: the last row matches every path
}

LoadedImage LoadImageFile(const std::string& path, ImageFormat format, ErrorBox& error_box,
                          const LoadOptions& options) {
  LoadedImage loaded;
  loaded.format = ResolveFormat(path, format);
  // `loaded.format` is no longer kAuto here, so it can go straight to LoadProblemText if the load
  // fails.
  loaded.length = RowOf(loaded.format).load(path, error_box, options);
  return loaded;
}

std::string LoadProblemText(const LoadReport& report, ImageFormat format) {
  const auto line = [&report](std::string_view what) {
    return std::string(kTextLine) + std::to_string(report.line) + std::string(what);
  };
  switch (report.problem) {
    case LoadProblem::kMissing: return std::string(kTextNoSuchFile);
    case LoadProblem::kPermissionDenied: return std::string(kTextFileDenied);
    case LoadProblem::kInUse: return std::string(kTextFileInUse);
    case LoadProblem::kNotRegularFile: return std::string(kTextNotRegular);
    case LoadProblem::kTooBig:
      // The size limit named differs: ELF files have their own, while other formats are held to
      // the image size.
      return std::string(kTextTooBigHead) + std::to_string(report.file_size) +
             std::string(format == ImageFormat::kElf ? kTextTooBigElfTail : kTextTooBigTail);
    case LoadProblem::kNoData: return std::string(kTextNoData);
    case LoadProblem::kBeyondImage: return line(kTextBeyond);
    case LoadProblem::kInvalidRecord: return line(format == ImageFormat::kIntelHex ? kTextInvalidHex : kTextInvalid);
    case LoadProblem::kChecksum: return line(kTextChecksum);
    case LoadProblem::kRecordCount: return line(kTextRecordCount);
    case LoadProblem::kNoEndRecord: return std::string(kTextNoEndRecord);
    case LoadProblem::kReadError: return std::string(kTextReadError);
    case LoadProblem::kNotElf: return std::string(kTextNotElf);
    case LoadProblem::kElfNotBigEndian32: return std::string(kTextElfNotBigEndian32);
    case LoadProblem::kElfNotH8:
      return std::string(kTextElfMachineHead) + std::to_string(report.value) + std::string(kTextElfMachineTail);
    case LoadProblem::kElfNotExecutable:
      return std::string(kTextElfTypeHead) + std::to_string(report.value) + std::string(kTextElfTypeTail);
    case LoadProblem::kElfDamaged: return std::string(kTextElfDamaged);
    case LoadProblem::kElfSegmentBeyond: {
      // Two 64-bit values take at most 16 digits each, so the text needs 41 characters with its
      // terminator. Addresses 0x1FFF0 and 0x2000F give " (0x01FFF0-0x02000F)".
      char where[48];
      std::snprintf(where, sizeof where, " (0x%06llX-0x%06llX)", static_cast<unsigned long long>(report.first),
                    static_cast<unsigned long long>(report.last));
      std::string text(kTextElfSegmentHead);
      text += std::to_string(report.segment);
      text += where;
      text += kTextElfSegmentTail;
      return text;
    }
    // Neither is a failure to explain, so both leave the switch for the empty string.
    case LoadProblem::kNone:
    case LoadProblem::kStopped: break;
  }
  return {};
}

}  // namespace zq::image
