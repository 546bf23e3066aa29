#pragma once
// Helpers of the image tests: a temporary folder for input files, an error box that records what it
// was asked to show, and a second holder of a file lock.

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "image/load_ui.h"

namespace zq::image::testing {

// A fresh folder under the system's temporary folder, removed with everything in it.
class TempDir {
 public:
  TempDir() {
    std::string pattern = (std::filesystem::temp_directory_path() / "zq-image-XXXXXX").string();
    if (::mkdtemp(pattern.data()) != nullptr) {
      path_ = pattern;
    }
  }
  ~TempDir() {
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
  }
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  std::string Path(const std::string& name) const { return (path_ / name).string(); }

  std::string Write(const std::string& name, std::string_view bytes) const {
    const std::string path = Path(name);
    std::ofstream out(path, std::ios::binary);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    return path;
  }

 private:
  std::filesystem::path path_;
};

// Records the texts of the error boxes; `on_show` runs while the box would be open.
class RecordingErrorBox : public ErrorBox {
 public:
  void ShowError(const std::string& text) override {
    texts.push_back(text);
    if (on_show) {
      on_show();
    }
  }
  std::vector<std::string> texts;
  std::function<void()> on_show;
};

// Tries to take a flock on `path` through a descriptor of its own, as another program would.
// Holds the lock until destroyed. `held` tells whether it got the lock.
class OtherLockHolder {
 public:
  OtherLockHolder(const std::string& path, int operation) {
    fd_ = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    held = fd_ >= 0 && ::flock(fd_, operation | LOCK_NB) == 0;
  }
  ~OtherLockHolder() {
    if (fd_ >= 0) {
      ::close(fd_);
    }
  }
  OtherLockHolder(const OtherLockHolder&) = delete;
  OtherLockHolder& operator=(const OtherLockHolder&) = delete;
  bool held = false;

 private:
  int fd_ = -1;
};

}  // namespace zq::image::testing
