#include "app/settings/file_registry.h"

#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <memory>

namespace zq::app {

namespace {

constexpr char kRootName[] = "HKEY_CURRENT_USER\\";
constexpr char kSettingsFolder[] = "/zq5826-flash";
constexpr char kSettingsFile[] = "/settings.reg";
constexpr char kCorruptSuffix[] = ".corrupt";
constexpr int kMaxCorruptCopies = 100;
// Symbolic links followed before giving up (as the system's own limit, ELOOP).
constexpr int kMaxLinkHops = 40;

std::string Folder(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

bool IsFolder(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// Creates the folder and its missing parents (private to the user).
bool MakeFolders(const std::string& path) {
  if (IsFolder(path)) return true;
  const std::string parent = Folder(path);
  if (parent != path && !MakeFolders(parent)) return false;
  return ::mkdir(path.c_str(), 0700) == 0 || (errno == EEXIST && IsFolder(path));
}

// The file that `path` names once symbolic links are followed (a relative link from the link's own
// folder). A link to a missing file gives that file's path, so that the first write creates it, as a
// write through the link would.
std::string FollowLinks(std::string path) {
  for (int hop = 0; hop < kMaxLinkHops; ++hop) {
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return path;
    std::string target(256, '\0');
    while (true) {
      const ssize_t n = ::readlink(path.c_str(), target.data(), target.size());
      if (n < 0) return path;
      if (static_cast<std::size_t>(n) < target.size()) {
        target.resize(static_cast<std::size_t>(n));
        break;
      }
      target.resize(target.size() * 2);
    }
    if (target.empty()) return path;
    if (target.front() != '/') {
      std::string joined = Folder(path);
      joined += '/';
      joined += target;
      target = std::move(joined);
    }
    path = std::move(target);
  }
  return path;  // a loop of links: opening it fails
}

// A file that this user may not change. A file without any write permission counts as read-only
// even for the superuser, who could otherwise write anything: the user made it so on purpose.
bool IsReadOnly(const std::string& path, const struct stat& st) {
  return (st.st_mode & 0222) == 0 || ::access(path.c_str(), W_OK) != 0;
}

bool WriteAll(int fd, const std::string& bytes) {
  std::size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    done += static_cast<std::size_t>(n);
  }
  return true;
}

enum class ReadOutcome { kRead, kMissing, kFailed };

ReadOutcome ReadWholeFile(const std::string& path, std::string& bytes) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return errno == ENOENT ? ReadOutcome::kMissing : ReadOutcome::kFailed;
  bytes.clear();
  char buffer[4096];
  while (true) {
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n < 0) {
      if (errno == EINTR) continue;
      ::close(fd);
      return ReadOutcome::kFailed;
    }
    if (n == 0) break;
    bytes.append(buffer, static_cast<std::size_t>(n));
  }
  ::close(fd);
  return ReadOutcome::kRead;
}

// Makes the folder entry of a renamed file durable.
void SyncFolder(const std::string& folder) {
  const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd >= 0) {
    ::fsync(fd);
    ::close(fd);
  }
}

}  // namespace

std::string UserSettingsFilePath() {
  std::string base;
  const char* xdg = std::getenv("XDG_CONFIG_HOME");
  if (xdg != nullptr && xdg[0] == '/') {
    base = xdg;
  } else {
    const char* home = std::getenv("HOME");
    if (home == nullptr || home[0] == '\0') {
      const passwd* pw = ::getpwuid(::getuid());
      home = pw != nullptr ? pw->pw_dir : nullptr;
    }
    if (home == nullptr || home[0] == '\0') return {};
    base = std::string(home) + "/.config";
  }
  return base + kSettingsFolder + kSettingsFile;
}

std::unique_ptr<RegistryStore> OpenUserRegistry() { return std::make_unique<FileRegistry>(UserSettingsFilePath()); }

FileRegistry::FileRegistry(std::string file_path, std::function<void()> before_rename)
    : path_(std::move(file_path)), before_rename_(std::move(before_rename)) {}

FileRegistry::~FileRegistry() { CloseKey(); }

bool FileRegistry::OpenKey(std::string_view path) {
  CloseKey();
  if (path_.empty()) return false;
  if (!MakeFolders(Folder(path_))) return false;
  // Changes are written in the folder of the file itself, which is elsewhere when the settings file
  // is a symbolic link.
  const std::string folder = Folder(FollowLinks(path_));
  if (::access(folder.c_str(), W_OK | X_OK) != 0) return false;

  std::string bytes;
  bool must_write = false;
  switch (ReadWholeFile(path_, bytes)) {
    case ReadOutcome::kFailed: return false;
    case ReadOutcome::kMissing:
      file_ = RegFile::Empty();
      must_write = true;
      break;
    case ReadOutcome::kRead:
      file_ = RegFile::Parse(bytes);
      if (!file_) {
        // A read-only file will not be replaced, so it needs no copy (one on every start otherwise).
        if (TargetIsReadOnly()) return false;
        // Never replace a file that we cannot read without keeping its bytes.
        if (!KeepCopyOf(bytes)) return false;
        file_ = RegFile::Empty();
        must_write = true;
      }
      break;
  }

  const std::string key = kRootName + std::string(KeyPathBelowRoot(path));
  if (!file_->HasKey(key)) {
    file_->AddKey(key);
    must_write = true;
  }
  if (must_write && !WriteFileAtomically(file_->Serialize())) {
    file_.reset();
    return false;
  }
  key_ = key;
  return true;
}

std::optional<RegValue> FileRegistry::QueryValue(std::string_view name) {
  if (key_.empty()) return std::nullopt;
  return file_->Find(key_, name);
}

bool FileRegistry::SetValue(std::string_view name, const RegValue& value) {
  if (key_.empty()) return false;
  RegFile changed = *file_;
  changed.Set(key_, name, value);
  if (!WriteFileAtomically(changed.Serialize())) return false;
  file_ = std::move(changed);
  return true;
}

void FileRegistry::CloseKey() {
  key_.clear();
  file_.reset();
}

bool FileRegistry::TargetIsReadOnly() const {
  const std::string target = FollowLinks(path_);
  struct stat st {};
  return ::stat(target.c_str(), &st) == 0 && IsReadOnly(target, st);
}

bool FileRegistry::KeepCopyOf(const std::string& bytes) {
  const std::string target = FollowLinks(path_);
  for (int i = 0; i < kMaxCorruptCopies; ++i) {
    std::string copy = target + kCorruptSuffix;
    if (i > 0) {
      // Appended piece by piece: g++ 12 reports a false -Wrestrict overlap for "." + std::string.
      copy += '.';
      copy += std::to_string(i);
    }
    const int fd = ::open(copy.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0) {
      if (errno == EEXIST) continue;
      return false;
    }
    const bool ok = WriteAll(fd, bytes) && ::fsync(fd) == 0;
    if (::close(fd) != 0 || !ok) {
      ::unlink(copy.c_str());
      return false;
    }
    return true;
  }
  return false;
}

bool FileRegistry::WriteFileAtomically(const std::string& text) {
  // A symbolic link stays: the file it leads to is replaced, by a temporary file in that file's own
  // folder (a rename works only within one file system).
  const std::string target = FollowLinks(path_);
  // Renaming over a read-only file would succeed, since the folder is writable; the file says no.
  if (TargetIsReadOnly()) return false;
  struct stat old {};
  const bool exists = ::stat(target.c_str(), &old) == 0;

  std::string temp = target + ".XXXXXX";
  const int fd = ::mkstemp(temp.data());
  if (fd < 0) return false;
  // The new file keeps the permissions of the one it replaces (new files are private to the user).
  if (exists) ::fchmod(fd, old.st_mode & 07777);

  bool ok = WriteAll(fd, text) && ::fsync(fd) == 0;
  ok = (::close(fd) == 0) && ok;
  if (ok && before_rename_) before_rename_();
  if (!ok || ::rename(temp.c_str(), target.c_str()) != 0) {
    ::unlink(temp.c_str());
    return false;
  }
  SyncFolder(Folder(target));
  return true;
}

}  // namespace zq::app
