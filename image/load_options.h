#pragma once
// What a caller may pass to the loads besides the file name, and what it may learn back about a
// failure. The result of a load stays the image length (-1 on failure); the report only explains.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>

#include "image/load_ui.h"

namespace zq::image {

// Why a load failed.
enum class LoadProblem {
  kNone,
  kMissing,            // no such file
  kPermissionDenied,   // the file may not be read by this user
  kInUse,              // another program holds it (still after waiting for it)
  kNotRegularFile,     // a folder, a device, a pipe: only regular files are loaded
  kTooBig,             // a binary file larger than the image (file_size holds its size)
  kNoData,             // a record file that defines no byte of the image
  kBeyondImage,        // a record that reaches past the image (line holds its line number)
  kInvalidRecord,      // a line that is not a valid record (line holds its line number)
  kChecksum,           // a record whose checksum does not match its bytes (line holds its line number)
  kRecordCount,        // an S5 or S6 count that differs from the data records before it (line)
  kNoEndRecord,        // the file ends before its end record: it may have been cut short
  kReadError,          // the system reported an error while reading or closing
  kNotElf,             // read as ELF (--format elf), but without the ELF magic
  kElfNotBigEndian32,  // an ELF file that is not 32-bit big-endian, as every H8 file is
  kElfNotH8,           // an ELF file for another machine (value holds its e_machine)
  kElfNotExecutable,   // an ELF file that is not an executable, such as an object file (value: e_type)
  kElfDamaged,         // an ELF file whose headers or segments lie outside it, or cut short
  kElfSegmentBeyond,   // a PT_LOAD segment past the 128 KiB (segment, first and last hold where)
  kStopped,            // the caller's keep_going said no
};

struct LoadReport {
  LoadProblem problem = LoadProblem::kNone;
  std::uint64_t file_size = 0;  // for kTooBig
  std::uint64_t line = 0;       // 1-based, for kBeyondImage, kInvalidRecord, kChecksum and kRecordCount
  std::uint64_t value = 0;      // the ELF header field of kElfNotH8 and kElfNotExecutable
  std::uint32_t segment = 0;    // for kElfSegmentBeyond: its program header's number,
  std::uint64_t first = 0;      //   its first physical address
  std::uint64_t last = 0;       //   and its last one
};

// How a load reads the bytes of a file name. Only Windows tells the two apart; elsewhere a name is
// its bytes.
enum class PathText {
  kAnsi,  // the ANSI code page, opened with the ANSI calls (the desktop program's file names)
  kUtf8,  // UTF-8, opened with the wide calls (the flasher, which takes its arguments in Unicode)
};

// How long a load waits for a file that another program holds (for example six flashers started
// at once on the same file, each holding it while it reads).
inline constexpr std::chrono::milliseconds kFileLockWait{2000};
// How much of a file one read takes.
inline constexpr std::size_t kDefaultPieceBytes = 256 * 1024;

struct LoadOptions {
  // The record loads (S-records, Intel HEX) call it after each line that does not end the reading.
  MessagePump pump;
  // Called before each further piece of the file is read, so also inside a line that never ends;
  // false stops the load (-1, kStopped). Empty: the load always goes on.
  std::function<bool()> keep_going;
  std::size_t piece_bytes = kDefaultPieceBytes;
  std::chrono::milliseconds lock_wait = kFileLockWait;
  // When set, receives why the load failed (kNone after success).
  LoadReport* report = nullptr;
  PathText path_text = PathText::kAnsi;
  // S-records only: check every record in full before anything counts (the checksum, the count
  // against the characters on the line, the type and its address length, S5/S6 counts against the
  // data records before them, no reserved S4) and require a termination record, so that a file
  // damaged in transit fails at its first bad line. Off: the records are read as the load always
  // has (checksums and counts never looked at). Intel HEX is always checked in full.
  bool strict = false;
};

}  // namespace zq::image
