#pragma once
// Helpers of the image tests: a temporary folder for input files, an error box that records what it
// was asked to show, and a second holder of a file, as another program would hold it.

#ifdef _WIN32
#include <windows.h>
#else
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>
#endif

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "image/image_buffer.h"
#include "image/load_ui.h"

namespace zq::image::testing {

// A fresh folder under the system's temporary folder, removed with everything in it.
class TempDir {
 public:
  TempDir() {
    // A name no one else uses: the folder is made here, and making it fails when it exists.
    const auto seed = static_cast<unsigned long long>(std::chrono::steady_clock::now().time_since_epoch().count());
    for (unsigned long long n = 0; n < 100; ++n) {
      const std::filesystem::path candidate =
          std::filesystem::temp_directory_path() / ("zq-image-" + std::to_string(seed + n * 7919));
      std::error_code ec;
      if (std::filesystem::create_directory(candidate, ec)) {
        path_ = candidate;
        return;
      }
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

// Bytes that a case expects at an address; every other byte of the image must hold 0xFF.
struct Stored {
  std::uint32_t address;
  std::vector<std::uint8_t> bytes;
};

// Checks the whole image buffer against `stored` and the erased value elsewhere; names the first
// difference.
inline void ExpectImage(const std::vector<Stored>& stored) {
  ImageArray expected;
  expected.fill(kErasedByte);
  for (const Stored& s : stored) {
    for (std::size_t i = 0; i < s.bytes.size(); ++i) {
      expected[s.address + i] = s.bytes[i];
    }
  }
  const ImageArray& image = ImageBuffer();
  for (std::size_t i = 0; i < kImageSize; ++i) {
    if (image[i] != expected[i]) {
      ADD_FAILURE() << "first difference at address " << i << ": got " << int{image[i]} << ", expected "
                    << int{expected[i]};
      return;
    }
  }
}

// How another program holds a file: as a reader that lets other readers in, or as a writer.
enum HoldAs { kNoHolder = 0, kReader, kWriter };

// Tries to hold `path` through a handle of its own, as another program would: on POSIX with a shared
// or exclusive flock, on Windows with an open whose access and share mode say the same (a reader:
// read access, sharing reads; a writer: write access, sharing reads). Holds the file until destroyed.
// `held` tells whether it got it.
class OtherLockHolder {
 public:
  OtherLockHolder(const std::string& path, HoldAs as) {
#ifdef _WIN32
    const DWORD access = as == kWriter ? GENERIC_READ | GENERIC_WRITE : GENERIC_READ;
    handle_ =
        ::CreateFileA(path.c_str(), access, FILE_SHARE_READ, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    held = handle_ != INVALID_HANDLE_VALUE;
#else
    fd_ = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    held = fd_ >= 0 && ::flock(fd_, (as == kWriter ? LOCK_EX : LOCK_SH) | LOCK_NB) == 0;
#endif
  }
  ~OtherLockHolder() {
#ifdef _WIN32
    if (handle_ != INVALID_HANDLE_VALUE) {
      ::CloseHandle(handle_);
    }
#else
    if (fd_ >= 0) {
      ::close(fd_);
    }
#endif
  }
  OtherLockHolder(const OtherLockHolder&) = delete;
  OtherLockHolder& operator=(const OtherLockHolder&) = delete;
  bool held = false;

 private:
#ifdef _WIN32
  HANDLE handle_ = INVALID_HANDLE_VALUE;
#else
  int fd_ = -1;
#endif
};

}  // namespace zq::image::testing
