// POSIX backend of the file-access layer.
//
// The loads ask for sharing rules that POSIX has no direct equivalent of. We take an advisory,
// non-blocking flock() right after opening: exclusive for FileShare::kNone, shared for
// FileShare::kRead, and treat a lock we cannot get as a failed open. This makes our own programs
// (desktop, command line, anything built on this layer) conflict exactly as the sharing rules say.
// Limitation: flock() is advisory. A program that opens the file without taking a lock (an editor,
// a compiler writing its output) is neither seen nor kept out, so on POSIX the loads cannot tell that
// someone else is writing the file.

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "image/file_access.h"

namespace zq::image {

namespace {

int Fd(std::intptr_t handle) { return static_cast<int>(handle); }

}  // namespace

InputFile::~InputFile() { Close(); }

bool InputFile::IsOpen() const { return handle_ >= 0; }

LoadProblem InputFile::Open(const std::string& path, FileShare share, PathText /*text: a name is its bytes here*/) {
  Close();
  // O_NONBLOCK only for the open itself, so that a FIFO without a writer cannot hang the load.
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
  if (fd < 0) {
    switch (errno) {
      case ENOENT:
      case ENOTDIR: return LoadProblem::kMissing;
      case EACCES:
      case EPERM: return LoadProblem::kPermissionDenied;
      case ENXIO: return LoadProblem::kNotRegularFile;  // a socket, or a device with no driver
      default: return LoadProblem::kReadError;
    }
  }
  struct stat info {};
  // Only a regular file has a size and an end: a device such as /dev/zero reports size 0 and never
  // ends, a pipe has no size, a folder cannot be read as a file.
  LoadProblem problem = LoadProblem::kNone;
  if (::fstat(fd, &info) != 0) {
    problem = LoadProblem::kReadError;
  } else if (!S_ISREG(info.st_mode)) {
    problem = LoadProblem::kNotRegularFile;
  } else {
    const int flags = ::fcntl(fd, F_GETFL);
    const int lock = (share == FileShare::kNone ? LOCK_EX : LOCK_SH) | LOCK_NB;
    if (flags < 0 || ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) != 0) {
      problem = LoadProblem::kReadError;
    } else if (::flock(fd, lock) != 0) {
      problem = errno == EWOULDBLOCK ? LoadProblem::kInUse : LoadProblem::kReadError;
    }
  }
  if (problem != LoadProblem::kNone) {
    ::close(fd);
    return problem;
  }
  handle_ = fd;
  return LoadProblem::kNone;
}

std::optional<std::uint64_t> InputFile::SizeFromEnd() {
  if (!IsOpen()) {
    return std::nullopt;
  }
  const off_t end = ::lseek(Fd(handle_), 0, SEEK_END);
  if (end < 0 || ::lseek(Fd(handle_), 0, SEEK_SET) != 0) {
    return std::nullopt;
  }
  return static_cast<std::uint64_t>(end);
}

std::optional<std::size_t> InputFile::Read(std::uint8_t* into, std::size_t size) {
  if (!IsOpen()) {
    return std::nullopt;
  }
  std::size_t done = 0;
  while (done < size) {
    const ssize_t got = ::read(Fd(handle_), into + done, size - done);
    if (got < 0) {
      if (errno == EINTR) {
        continue;
      }
      return std::nullopt;
    }
    if (got == 0) {
      break;
    }
    done += static_cast<std::size_t>(got);
  }
  return done;
}

bool InputFile::Close() {
  if (!IsOpen()) {
    return true;
  }
  // Closing the descriptor also releases the lock. A failed close() still frees the descriptor on
  // Linux, so it is never retried.
  const int result = ::close(Fd(handle_));
  handle_ = -1;
  return result == 0;
}

}  // namespace zq::image
