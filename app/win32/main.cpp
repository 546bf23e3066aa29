// zq5826-writer.exe: the desktop program that writes a program into the ZQ5826's flash memory.
// Its one argument, when given (Explorer's "Open with", a shortcut, a command line), is the file to
// send: it becomes the last file name.

#include <windows.h>

#include <commctrl.h>
#include <shellapi.h>

#include <string>

#include "app/core/shared_state.h"
#include "app/win32/writer_windows.h"

namespace {

// The first argument after the program's name, in the ANSI code page of the program's other texts
// (UTF-8 by its manifest), or empty.
std::string FileArgument() {
  int count = 0;
  LPWSTR* arguments = ::CommandLineToArgvW(::GetCommandLineW(), &count);
  if (arguments == nullptr) return {};
  std::string file;
  if (count > 1) {
    const int size = ::WideCharToMultiByte(CP_ACP, 0, arguments[1], -1, nullptr, 0, nullptr, nullptr);
    if (size > 1) {
      file.resize(static_cast<size_t>(size));
      ::WideCharToMultiByte(CP_ACP, 0, arguments[1], -1, file.data(), size, nullptr, nullptr);
      file.resize(static_cast<size_t>(size - 1));
    }
  }
  ::LocalFree(arguments);
  return file;
}

}  // namespace

int WINAPI WinMain(HINSTANCE instance, HINSTANCE, LPSTR, int) {
  // The controls of the common controls 6 that the manifest asks for.
  INITCOMMONCONTROLSEX controls{sizeof controls, ICC_STANDARD_CLASSES};
  ::InitCommonControlsEx(&controls);
  zq::app::SharedState state;
  zq::app::win32::WriterWindows writer(instance, state);
  writer.core().OpenedWith(FileArgument());
  return writer.Run();
}
