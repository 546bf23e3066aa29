#pragma once
// The main window TVEVUROD: the menu bar is the program's only command surface. Its commands and
// its close go to the core; the core's requests for the main window come back here.

#include <windows.h>

#include "app/win32/form_window.h"

namespace zq::app::win32 {

class TVEVUROD : public Form {
 public:
  explicit TVEVUROD(WriterCore& core) : Form(core) {}

  // Registers the window class and makes the window with its menu, hidden. False on failure.
  bool Create(HINSTANCE instance, HICON icon, HICON small_icon);

  // The hourglass, or the normal pointer, over the client area.
  void SetWaitCursor(bool waiting);
  // Send, Settings > "Fast and verified..." and About.
  void EnableIdleCommands(bool enabled);

  LRESULT Handle(UINT message, WPARAM wparam, LPARAM lparam);

 private:
  void Command(int id);

  HMENU MainMenu1 = nullptr;
  HMENU File1 = nullptr;
  HMENU Settings1 = nullptr;
  bool m_waiting = false;
};

}  // namespace zq::app::win32
