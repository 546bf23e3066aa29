#include "sim/chip/dump_file.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <random>

namespace zq::sim {
namespace {

// How many names are tried before giving up when others keep taking them first.
constexpr int kNameAttempts = 100;

std::string FolderOf(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

// Creates a new file next to `path`, named after it with a random suffix; its descriptor, or -1
// with errno set.
int CreateTemporaryNextTo(const std::string& path, std::string* temp) {
  const std::string folder = FolderOf(path);
  const std::string base = path.substr(path.rfind('/') + 1);
  std::random_device seed;
  std::mt19937_64 random(seed());
  static constexpr char kLetters[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
  for (int attempt = 0; attempt < kNameAttempts; ++attempt) {
    std::string suffix(8, 'a');
    for (char& c : suffix) c = kLetters[random() % (sizeof kLetters - 1)];
    *temp = folder + "/." + base + "." + suffix;
    // 0666 less the umask, as any file the user creates.
    const int fd = open(temp->c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
    if (fd >= 0 || errno != EEXIST) return fd;
  }
  errno = EEXIST;
  return -1;
}

// 0, or the errno value of the failed write.
int WriteAll(int fd, const std::uint8_t* bytes, std::size_t size) {
  while (size > 0) {
    const ssize_t n = write(fd, bytes, size);
    if (n < 0) {
      if (errno == EINTR) continue;
      return errno;
    }
    if (n == 0) return EIO;
    bytes += n;
    size -= static_cast<std::size_t>(n);
  }
  return 0;
}

// Makes the rename durable: the folder's entry is flushed as well.
void SyncFolder(const std::string& folder) {
  const int fd = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  fsync(fd);
  close(fd);
}

}  // namespace

int WriteDumpFile(const std::string& path, const std::uint8_t* bytes, std::size_t size) {
  if (path.empty() || path.back() == '/') return EISDIR;
  std::string temp;
  const int fd = CreateTemporaryNextTo(path, &temp);
  if (fd < 0) return errno;
  int error = WriteAll(fd, bytes, size);
  if (error == 0 && fsync(fd) != 0) error = errno;
  if (close(fd) != 0 && error == 0) error = errno;
  if (error == 0 && rename(temp.c_str(), path.c_str()) != 0) error = errno;
  if (error != 0) {
    unlink(temp.c_str());
    return error;
  }
  SyncFolder(FolderOf(path));
  return 0;
}

}  // namespace zq::sim
