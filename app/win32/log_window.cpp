#include "app/win32/log_window.h"

#include <algorithm>

#include "app/core/texts.h"
#include "app/win32/form_look.h"
#include "app/win32/ids.h"

namespace zq::app::win32 {

namespace {
constexpr char kClassName[] = "TFm_Log";
// Below the main window, wide enough for a run's lines with a deep path.
constexpr Box kOuterBox{449, 300, 560, 320};
}  // namespace

bool TFm_Log::Create(HINSTANCE instance, HWND owner, HICON icon, HICON small_icon, HFONT font) {
  if (!RegisterFormClass(instance, kClassName, FormProc<TFm_Log>, icon, small_icon)) return false;
  Box outer = Scaled(kOuterBox, ScreenDpi());
  // On a small screen at a high DPI the window moves up and left as far as it must to be seen whole.
  RECT work{};
  if (::SystemParametersInfoA(SPI_GETWORKAREA, 0, &work, 0)) {
    outer.width = std::min<int>(outer.width, work.right - work.left);
    outer.height = std::min<int>(outer.height, work.bottom - work.top);
    outer.left = std::max<int>(work.left, std::min<int>(outer.left, work.right - outer.width));
    outer.top = std::max<int>(work.top, std::min<int>(outer.top, work.bottom - outer.height));
  }
  if (::CreateWindowExA(0, kClassName, texts::kLogCaption, WS_OVERLAPPEDWINDOW, outer.left, outer.top, outer.width,
                        outer.height, owner, nullptr, instance, this) == nullptr) {
    return false;
  }
  Memo1 = CreateControl(
      m_window, "EDIT", "",
      ES_MULTILINE | ES_READONLY | ES_AUTOVSCROLL | ES_AUTOHSCROLL | WS_VSCROLL | WS_HSCROLL | WS_BORDER | WS_TABSTOP,
      Box{0, 0, 0, 0}, ZQ_ID_LOG_TEXT);
  // The text fills the client area, now and at every change of the window's size.
  RECT client{};
  ::GetClientRect(m_window, &client);
  ::MoveWindow(Memo1, 0, 0, client.right, client.bottom, FALSE);
  UseFont(m_window, font);
  return true;
}

void TFm_Log::SetLines(const std::vector<std::string>& lines) {
  std::string text;
  for (const std::string& line : lines) {
    if (!text.empty()) text += "\r\n";
    text += line;
  }
  ::SetWindowTextA(Memo1, text.c_str());
  const int end = ::GetWindowTextLengthA(Memo1);
  ::SendMessageA(Memo1, EM_SETSEL, static_cast<WPARAM>(end), static_cast<LPARAM>(end));
  ::SendMessageA(Memo1, EM_SCROLLCARET, 0, 0);
}

LRESULT TFm_Log::Handle(UINT message, WPARAM wparam, LPARAM lparam) {
  switch (message) {
    case WM_SIZE:
      // The text fills the client area.
      if (Memo1 != nullptr) ::MoveWindow(Memo1, 0, 0, LOWORD(lparam), HIWORD(lparam), TRUE);
      return 0;
    case WM_CLOSE: ::ShowWindow(m_window, SW_HIDE); return 0;
    default: break;
  }
  return ::DefWindowProcA(m_window, message, wparam, lparam);
}

}  // namespace zq::app::win32
