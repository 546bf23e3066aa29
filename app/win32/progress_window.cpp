#include "app/win32/progress_window.h"

#include "app/core/texts.h"
#include "app/core/writer_core.h"
#include "app/win32/form_look.h"
#include "app/win32/form_window.h"
#include "app/win32/ids.h"

namespace zq::app::win32 {

namespace {
constexpr char kClassName[] = "TForm2";
// A fixed single border and a title bar with the system's buttons.
constexpr DWORD kStyle = WS_OVERLAPPED | WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX;
constexpr POINT kPosition{424, 180};
constexpr SIZE kClientSize{220, 82};
constexpr POINT kLabelPosition{8, 24};
}  // namespace

TForm2::~TForm2() {
  if (m_label_font != nullptr) ::DeleteObject(m_label_font);
}

bool TForm2::Create(HINSTANCE instance, HWND owner, HICON icon, HICON small_icon, HFONT font) {
  if (!RegisterFormClass(instance, kClassName, FormProc<TForm2>, icon, small_icon)) return false;
  const int dpi = ScreenDpi();
  const SIZE outer = OuterSizeForClient(Scaled(kClientSize, dpi), kStyle, 0);
  const POINT position = Scaled(kPosition, dpi);
  if (::CreateWindowExA(0, kClassName, texts::kProgressCaption, kStyle, position.x, position.y, outer.cx, outer.cy,
                        owner, nullptr, instance, this) == nullptr) {
    return false;
  }
  // File names are shown as they are: no '&' is taken as a mnemonic.
  Label1 = CreateControl(m_window, "STATIC", "", SS_LEFT | SS_NOPREFIX, Box{kLabelPosition.x, kLabelPosition.y, 0, 0},
                         ZQ_ID_LABEL1);
  Button1 = CreateControl(m_window, "BUTTON", texts::kCancel, BS_PUSHBUTTON | WS_TABSTOP, Box{72, 48, 65, 25},
                          ZQ_ID_PROGRESS_CANCEL);
  UseFont(m_window, font);
  // Where the form font is missing, a wider one stands in; the label's font is then made smaller so
  // that "Sending Flash Memory Contents (100%)" and the other texts of a run are not cut off.
  m_label_font = CreateFontFitting(font, texts::FixedProgressTexts(), Scaled(kClientSize.cx - kLabelPosition.x, dpi));
  ::SendMessageA(Label1, WM_SETFONT, reinterpret_cast<WPARAM>(m_label_font), FALSE);
  return true;
}

void TForm2::SetLabelText(const std::string& text) {
  ::SetWindowTextA(Label1, text.c_str());
  TEXTMETRICA metrics{};
  HDC dc = ::GetDC(Label1);
  HGDIOBJ before = ::SelectObject(dc, m_label_font);
  ::GetTextMetricsA(dc, &metrics);
  ::SelectObject(dc, before);
  ::ReleaseDC(Label1, dc);
  ::SetWindowPos(Label1, nullptr, 0, 0, TextWidth(m_label_font, text), metrics.tmHeight,
                 SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
  ::InvalidateRect(m_window, nullptr, TRUE);
}

void TForm2::ShowForm() {
  ShowAndBringToFront(m_window);
  // Every show counts as an activation, also where the system does not hand the window the focus.
  FormActive();
}

void TForm2::FormActive() {
  // Above all windows that are not topmost; nothing undoes this.
  ::SetWindowPos(m_window, HWND_TOPMOST, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
}

LRESULT TForm2::Handle(UINT message, WPARAM wparam, LPARAM lparam) {
  switch (message) {
    case WM_COMMAND:
      if (LOWORD(wparam) == ZQ_ID_PROGRESS_CANCEL && HIWORD(wparam) == BN_CLICKED) m_core.ProgressCancelClick();
      return 0;
    case WM_ACTIVATE:
      if (LOWORD(wparam) != WA_INACTIVE) FormActive();
      break;
    case WM_CLOSE:
      // The close button only hides the window: the run goes on and the cancel flag is untouched.
      ::ShowWindow(m_window, SW_HIDE);
      return 0;
    default: break;
  }
  return ::DefWindowProcA(m_window, message, wparam, lparam);
}

}  // namespace zq::app::win32
