#pragma once
// The Log window TFm_Log (Settings > "Log..."): what happened in each run, as read-only text with the
// latest run at the end. Modeless and resizable, owned by the main window; its close button only
// hides it.

#include <windows.h>

#include <string>
#include <vector>

#include "app/win32/form_window.h"

namespace zq::app::win32 {

class TFm_Log : public Form {
 public:
  explicit TFm_Log(WriterCore& core) : Form(core) {}

  // Registers the window class and makes the window, hidden. False on failure.
  bool Create(HINSTANCE instance, HWND owner, HICON icon, HICON small_icon, HFONT font);

  // The log's lines; the last one is brought into view.
  void SetLines(const std::vector<std::string>& lines);

  LRESULT Handle(UINT message, WPARAM wparam, LPARAM lparam);

 private:
  HWND Memo1 = nullptr;
};

}  // namespace zq::app::win32
