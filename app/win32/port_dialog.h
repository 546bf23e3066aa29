#pragma once
// The port selection dialog TFm_SelPort: the radio group "Port" with "Com1".."Com4", OK and Cancel,
// and below them "Other:" with an editable list of the serial ports present. Modeless; its clicks
// and its activation go to the core, which decides what they change.

#include <windows.h>

#include <string>
#include <vector>

#include "app/win32/form_window.h"

namespace zq::app::win32 {

class TFm_SelPort : public Form {
 public:
  explicit TFm_SelPort(WriterCore& core) : Form(core) {}

  // Registers the window class and makes the dialog, hidden, owned by `owner`. False on failure.
  bool Create(HINSTANCE instance, HWND owner, HICON icon, HICON small_icon, HFONT font);

  // Shows item `index` (0-3 "Com1".."Com4", 4 "Other:") as the selected one.
  void SelectItem(int index);
  void SetOtherPort(const std::string& text, const std::vector<std::string>& choices);
  // The field's text alone; after a pick from the list it replaces the entry's text that the list
  // puts there once the pick has been reported.
  void SetOtherPortText(const std::string& text);
  // An arrow key pressed on `control`: true when it was one of the radio items, whose selection the
  // key then moved (and the focus with it), as in a Windows radio group.
  bool ArrowKey(HWND control, WPARAM key);

  LRESULT Handle(UINT message, WPARAM wparam, LPARAM lparam);

 private:
  void Command(int id, int code);
  std::string OtherPortText() const;

  HWND RadioGroup1 = nullptr;
  HWND Button1 = nullptr;
  HWND Button2 = nullptr;
  HWND OtherPort = nullptr;
  // True while the program itself puts a text into "Other:", which is no edit of the user's.
  bool m_filling = false;
  // The field's text after a pick, put there once the list has done with the pick.
  std::string m_picked_text;
};

}  // namespace zq::app::win32
