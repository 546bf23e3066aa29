// Win32 backend of the file-access layer: the sharing rules map directly onto the share mode of
// CreateFile (0 for no sharing, FILE_SHARE_READ for other readers only). A name in the ANSI code page
// goes to CreateFileA, a UTF-8 name to CreateFileW, so that the flasher opens every name Windows
// allows, also one outside the ANSI code page.

#include <windows.h>

#include "image/file_access.h"
#include "image/wide_text.h"

namespace zq::image {

namespace {

HANDLE Handle(std::intptr_t handle) { return reinterpret_cast<HANDLE>(handle); }

const std::intptr_t kNoHandle = reinterpret_cast<std::intptr_t>(INVALID_HANDLE_VALUE);

// ReadFile takes a 32-bit count; larger reads go in pieces of this size.
constexpr std::size_t kLargestRead = 1u << 30;

}  // namespace

InputFile::~InputFile() { Close(); }

bool InputFile::IsOpen() const { return handle_ != kNoHandle; }

LoadProblem InputFile::Open(const std::string& path, FileShare share, PathText text) {
  Close();
  const DWORD share_mode = share == FileShare::kNone ? 0 : FILE_SHARE_READ;
  // char16_t and wchar_t are both UTF-16 units on Windows.
  const std::u16string wide = text == PathText::kUtf8 ? Utf16FromUtf8(path) : std::u16string();
  const auto wide_name = reinterpret_cast<const wchar_t*>(wide.c_str());
  const HANDLE file = text == PathText::kUtf8 ? ::CreateFileW(wide_name, GENERIC_READ, share_mode, nullptr,
                                                              OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr)
                                              : ::CreateFileA(path.c_str(), GENERIC_READ, share_mode, nullptr,
                                                              OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) {
    switch (::GetLastError()) {
      case ERROR_FILE_NOT_FOUND:
      case ERROR_PATH_NOT_FOUND: return LoadProblem::kMissing;
      case ERROR_ACCESS_DENIED: {
        // Windows refuses to open a folder this way with the same error as a file the user may not
        // read; the folder is told apart by its attributes.
        const DWORD attributes =
            text == PathText::kUtf8 ? ::GetFileAttributesW(wide_name) : ::GetFileAttributesA(path.c_str());
        const bool folder = attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
        return folder ? LoadProblem::kNotRegularFile : LoadProblem::kPermissionDenied;
      }
      case ERROR_SHARING_VIOLATION:
      case ERROR_LOCK_VIOLATION: return LoadProblem::kInUse;
      default: return LoadProblem::kReadError;
    }
  }
  // Only a file on a disk is loaded: a device (NUL, CON, a COM port) or a pipe has no true size.
  if (::GetFileType(file) != FILE_TYPE_DISK) {
    ::CloseHandle(file);
    return LoadProblem::kNotRegularFile;
  }
  handle_ = reinterpret_cast<std::intptr_t>(file);
  return LoadProblem::kNone;
}

std::optional<std::uint64_t> InputFile::SizeFromEnd() {
  if (!IsOpen()) {
    return std::nullopt;
  }
  LARGE_INTEGER zero{};
  LARGE_INTEGER end{};
  if (!::SetFilePointerEx(Handle(handle_), zero, &end, FILE_END) ||
      !::SetFilePointerEx(Handle(handle_), zero, nullptr, FILE_BEGIN) || end.QuadPart < 0) {
    return std::nullopt;
  }
  return static_cast<std::uint64_t>(end.QuadPart);
}

std::optional<std::size_t> InputFile::Read(std::uint8_t* into, std::size_t size) {
  if (!IsOpen()) {
    return std::nullopt;
  }
  std::size_t done = 0;
  while (done < size) {
    const std::size_t want = size - done < kLargestRead ? size - done : kLargestRead;
    DWORD got = 0;
    if (!::ReadFile(Handle(handle_), into + done, static_cast<DWORD>(want), &got, nullptr)) {
      return std::nullopt;
    }
    if (got == 0) {
      break;
    }
    done += got;
  }
  return done;
}

bool InputFile::Close() {
  if (!IsOpen()) {
    return true;
  }
  const BOOL closed = ::CloseHandle(Handle(handle_));
  handle_ = kNoHandle;
  return closed != 0;
}

}  // namespace zq::image
