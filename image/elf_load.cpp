/*
 * Puts the file bytes of an ELF executable's segments into the shared image buffer and returns the
 * length of the image. The file load and the memory load both call BeginLoad first and then share
 * StoreSegments, which parses, checks every segment against the image and only then copies. The
 * magic test stands apart: it opens the file itself and leaves the buffer alone.
 */
#include "image/elf_load.h"

#include <algorithm>
#include <vector>

#include "image/elf_file.h"
#include "image/file_access.h"
#include "image/image_buffer.h"
#include "image/load_steps.h"

namespace zq::image {
namespace {

LoadProblem ProblemOf(ElfProblem problem) {
  switch (problem) {
    case ElfProblem::kNotElf: return LoadProblem::kNotElf;
    case ElfProblem::kNotBigEndian32: return LoadProblem::kElfNotBigEndian32;
    case ElfProblem::kNotH8: return LoadProblem::kElfNotH8;
    case ElfProblem::kNotExecutable: return LoadProblem::kElfNotExecutable;
    case ElfProblem::kDamaged: return LoadProblem::kElfDamaged;
    case ElfProblem::kNone: break;
  }
  return LoadProblem::kNone;
}

// Stores the segments of an ELF file that BeginLoad has started.
std::int32_t StoreSegments(std::span<const std::uint8_t> bytes, const LoadOptions& options) {
  const ElfFile elf = ReadElf(bytes);
  if (elf.problem != ElfProblem::kNone) {
    LoadReport report;
    report.problem = ProblemOf(elf.problem);
    report.value = elf.value;
    return FailLoad(options, report);
  }
  // Every segment is checked before the first byte is stored.
  for (const ElfSegment& segment : elf.segments) {
    // Summed in 64 bits: 0xFFFFFFF0 plus 0x20 would wrap to 0x10 in 32 bits and pass the check.
    const std::uint64_t end = std::uint64_t{segment.physical} + segment.size;
    if (end > kImageSize) {
      LoadReport report;
      report.problem = LoadProblem::kElfSegmentBeyond;
      report.segment = segment.index;
      report.first = segment.physical;
      // The last address is inclusive: 0x1FF00 with size 0x200 ends at 0x20100 and reports
      // 0x200FF. ReadElf drops empty segments, so the end is at least 1.
      report.last = end - 1;
      return FailLoad(options, report);
    }
  }
  std::uint32_t length = 0;
  for (const ElfSegment& segment : elf.segments) {
    // ReadElf has checked the source range and the loop above the target range. Where segments
    // overlap, the later one wins.
    std::copy_n(bytes.begin() + segment.offset, segment.size, ImageBuffer().begin() + segment.physical);
    // Segments may come in any address order, hence the maximum: 0x1000 with size 0x80 and then 0
    // with size 0x400 give 0x1080.
    length = std::max(length, segment.physical + segment.size);
  }
  if (length == 0) return FailLoad(options, {LoadProblem::kNoData, 0, 0});
  return static_cast<std::int32_t>(length);
}

}  // namespace

bool StartsWithElfMagic(std::string_view path) {
  // The rule does not know how the caller's name is spelled (the flasher's arguments are UTF-8,
  // the desktop program's names ANSI on Windows; elsewhere a name is its bytes): either will do.
  for (const PathText text : {PathText::kUtf8, PathText::kAnsi}) {
    InputFile file;
    if (file.Open(std::string(path), FileShare::kRead, text) != LoadProblem::kNone) continue;
    std::uint8_t magic[4] = {};
    const std::optional<std::size_t> got = file.Read(magic, sizeof magic);
    file.Close();
    // The first spelling that opens decides; a file shorter than four bytes is no ELF file.
    return got && *got == sizeof magic && HasElfMagic(magic);
  }
  return false;
}

std::int32_t LoadElfFile(const std::string& path, const LoadOptions& options) {
  BeginLoad(options);
  InputFile file;
  const LoadProblem opened = file.OpenWaiting(path, FileShare::kRead, options.lock_wait, options.path_text);
  if (opened != LoadProblem::kNone) return FailLoad(options, {opened, 0, 0});
  const std::optional<std::uint64_t> size = file.SizeFromEnd();
  if (!size) return FailLoad(options, {LoadProblem::kReadError, 0, 0});
  // Tested before the buffer is allocated, so an oversized file costs no memory.
  if (*size > kLargestElfFile) return FailLoad(options, {LoadProblem::kTooBig, *size, 0});
  std::vector<std::uint8_t> bytes(static_cast<std::size_t>(*size));
  const std::optional<std::size_t> got = file.Read(bytes.data(), bytes.size());
  // Close stands first so that it runs whatever the read gave.
  if (!file.Close() || !got || *got != bytes.size()) return FailLoad(options, {LoadProblem::kReadError, 0, 0});
  return StoreSegments(bytes, options);
}

// The file size limit is not applied here.
std::int32_t LoadElfBytes(std::span<const std::uint8_t> bytes, const LoadOptions& options) {
  BeginLoad(options);
  return StoreSegments(bytes, options);
}

}  // namespace zq::image
