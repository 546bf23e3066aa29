#pragma once
// The small file-access layer of the two loads: open an existing file for reading with a sharing
// rule, take its size, read it, close it. One backend per platform (file_access_posix.cpp,
// file_access_win32.cpp), chosen by the build.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

#include "image/load_options.h"

namespace zq::image {

// Whom the load lets use the file while it holds it open.
enum class FileShare {
  kNone,  // nobody: the open fails while anyone else has the file open (binary load)
  kRead,  // other readers only: the open fails while anyone has it open for writing (S-record load)
};

// An input file held open by one load. Not copyable; the destructor closes a file that is still
// open, so every path out of a load closes it.
class InputFile {
 public:
  InputFile() = default;
  ~InputFile();
  InputFile(const InputFile&) = delete;
  InputFile& operator=(const InputFile&) = delete;

  // Opens an existing regular file for reading with the given sharing rule. kNone on success;
  // otherwise why not: missing, permission denied, not a regular file (a folder, a device, a pipe),
  // in use (held by someone in a way the rule does not allow), or kReadError for anything else.
  // `text` says how the name's bytes are read (Windows only).
  [[nodiscard]] LoadProblem Open(const std::string& path, FileShare share, PathText text = PathText::kAnsi);

  // The same, but while the file is in use it tries again for up to `wait` before giving up.
  [[nodiscard]] LoadProblem OpenWaiting(const std::string& path, FileShare share, std::chrono::milliseconds wait,
                                        PathText text = PathText::kAnsi);

  [[nodiscard]] bool IsOpen() const;

  // Takes the size by moving the file position to the end and back to the start. Empty when the
  // position cannot be moved (a pipe, for example): the file has no size then.
  [[nodiscard]] std::optional<std::uint64_t> SizeFromEnd();

  // Reads up to `size` bytes into `into`, fewer only when the end of the file comes first (0 at the
  // end). Empty on a read error.
  [[nodiscard]] std::optional<std::size_t> Read(std::uint8_t* into, std::size_t size);

  // Closes the file. False when the system reports an error on closing (the file is closed anyway).
  bool Close();

 private:
  // A POSIX file descriptor or a Win32 HANDLE, whichever the backend uses.
  std::intptr_t handle_ = -1;
};

}  // namespace zq::image
