#pragma once
// The "Fast and verified" dialog TFm_FastWriter (Settings > "Fast and verified..."): a check box for
// the fast writer, the list of bit rates, OK and Cancel. Modal over the main window; what it shows
// and what OK stores are the core's.

#include <windows.h>

#include <optional>

#include "app/core/fast_writer.h"
#include "app/win32/form_window.h"

namespace zq::app::win32 {

class TFm_FastWriter : public Form {
 public:
  explicit TFm_FastWriter(WriterCore& core) : Form(core) {}

  // Makes the dialog with `form`, runs it modally over `owner` (disabled meanwhile) and destroys it:
  // the state at OK, or nullopt after Cancel or its close button (or when it cannot be made).
  std::optional<FastWriterAnswer> Run(HINSTANCE instance, HWND owner, HFONT font, const FastWriterForm& form);

  LRESULT Handle(UINT message, WPARAM wparam, LPARAM lparam);

 private:
  HWND CheckFast = nullptr;
  HWND RateList = nullptr;
  bool m_done = false;
  std::optional<FastWriterAnswer> m_answer;
};

}  // namespace zq::app::win32
