#pragma once
// The progress window TForm2: Label1 tells what the run is doing, Cancel asks it to stop. Once it
// has been active it stays above all other windows for the rest of the program run.

#include <windows.h>

#include <string>

#include "app/win32/form_window.h"

namespace zq::app::win32 {

class TForm2 : public Form {
 public:
  explicit TForm2(WriterCore& core) : Form(core) {}
  ~TForm2();

  // Registers the window class and makes the window, hidden, owned by `owner`. False on failure.
  bool Create(HINSTANCE instance, HWND owner, HICON icon, HICON small_icon, HFONT font);

  // Label1's text; the label takes the width of its text and is cut off at the window's edge.
  void SetLabelText(const std::string& text);
  // Shows the window, or brings it to the front, and makes it the active one.
  void ShowForm();

  LRESULT Handle(UINT message, WPARAM wparam, LPARAM lparam);

 private:
  void FormActive();

  HWND Label1 = nullptr;
  HWND Button1 = nullptr;
  HFONT m_label_font = nullptr;
};

}  // namespace zq::app::win32
