// The dump writer on Windows: a new file created exclusively beside the named one, flushed, then
// moved over it in one step (MoveFileEx with MOVEFILE_REPLACE_EXISTING and MOVEFILE_WRITE_THROUGH).
#include <windows.h>

#include <cerrno>
#include <random>

#include "sim/chip/dump_file.h"

namespace zq::sim {
namespace {

constexpr int kNameAttempts = 100;

// Windows takes either slash as a folder separator.
std::size_t LastSeparator(const std::string& path) { return path.find_last_of("/\\"); }

// Codes not listed become EIO, and that includes code 0, so a failed step never comes back as the
// 0 that means success.
int ErrnoOf(DWORD error) {
  switch (error) {
    case ERROR_DISK_FULL:
    case ERROR_HANDLE_DISK_FULL: return ENOSPC;
    case ERROR_ACCESS_DENIED: return EACCES;
    case ERROR_PATH_NOT_FOUND:
    case ERROR_FILE_NOT_FOUND: return ENOENT;
    case ERROR_FILE_EXISTS:
    case ERROR_ALREADY_EXISTS: return EEXIST;
    default: return EIO;
  }
}

}  // namespace

int WriteDumpFile(const std::string& path, const std::uint8_t* bytes, std::size_t size) {
  // A path ending in a separator would give an empty base name below, so it is refused first.
  if (path.empty() || LastSeparator(path) == path.size() - 1) return EISDIR;
  const std::size_t separator = LastSeparator(path);
  const std::string folder = separator == std::string::npos ? "." : path.substr(0, separator);
  const std::string base = separator == std::string::npos ? path : path.substr(separator + 1);
  std::random_device seed;
  std::mt19937_64 random(seed());
  // One letter case only, because Windows file names normally compare without regard to case.
  static constexpr char kLetters[] = "abcdefghijklmnopqrstuvwxyz0123456789";

  std::string temp;
  HANDLE file = INVALID_HANDLE_VALUE;
  for (int attempt = 0; attempt < kNameAttempts && file == INVALID_HANDLE_VALUE; ++attempt) {
    std::string suffix(8, 'a');
    for (char& c : suffix) c = kLetters[random() % (sizeof kLetters - 1)];
    temp = folder + "\\~" + base + "." + suffix;
    // CREATE_NEW checks and creates in one step. Only a taken name leads to another attempt; other
    // errors end the search at once.
    file = CreateFileA(temp.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE && GetLastError() != ERROR_FILE_EXISTS) return ErrnoOf(GetLastError());
  }
  if (file == INVALID_HANDLE_VALUE) return EEXIST;

  int error = 0;
  while (error == 0 && size > 0) {
    // WriteFile takes a 32-bit count, so large dumps go out in pieces of at most 1 GiB: 2.5 GiB
    // needs at least three.
    const DWORD chunk = size > 0x40000000u ? 0x40000000u : static_cast<DWORD>(size);
    DWORD written = 0;
    if (!WriteFile(file, bytes, chunk, &written, nullptr) || written == 0) {
      error = ErrnoOf(GetLastError());
    } else {
      bytes += written;
      size -= written;
    }
  }
  if (error == 0 && !FlushFileBuffers(file)) error = ErrnoOf(GetLastError());
  // The handle is closed even after an error, and before the move or delete, since it was opened
  // without sharing and would block both. The first error is the one kept.
  if (!CloseHandle(file) && error == 0) error = ErrnoOf(GetLastError());
  if (error == 0 && !MoveFileExA(temp.c_str(), path.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
    error = ErrnoOf(GetLastError());
  }
  if (error != 0) DeleteFileA(temp.c_str());
  return error;
}

}  // namespace zq::sim
