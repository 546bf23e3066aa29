// zq5826-writer.exe: the desktop program that writes a program into the ZQ5826's flash memory.

#include <windows.h>

#include "app/core/shared_state.h"
#include "app/win32/writer_windows.h"

int WINAPI WinMain(HINSTANCE instance, HINSTANCE, LPSTR, int) {
  zq::app::SharedState state;
  zq::app::win32::WriterWindows writer(instance, state);
  return writer.Run();
}
