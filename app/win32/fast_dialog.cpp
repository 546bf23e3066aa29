#include "app/win32/fast_dialog.h"

#include <string>

#include "app/core/texts.h"
#include "app/win32/form_look.h"
#include "app/win32/ids.h"

namespace zq::app::win32 {

namespace {

constexpr char kClassName[] = "TFm_FastWriter";
constexpr DWORD kStyle = WS_POPUP | WS_CAPTION | WS_SYSMENU;
constexpr Box kOuterBox{480, 220, 330, 150};

}  // namespace

std::optional<FastWriterAnswer> TFm_FastWriter::Run(HINSTANCE instance, HWND owner, HFONT font,
                                                    const FastWriterForm& form) {
  WNDCLASSA known{};
  if (!::GetClassInfoA(instance, kClassName, &known) &&
      !RegisterFormClass(instance, kClassName, FormProc<TFm_FastWriter>, nullptr, nullptr)) {
    return std::nullopt;
  }
  const Box outer = Scaled(kOuterBox, ScreenDpi());
  if (::CreateWindowExA(WS_EX_DLGMODALFRAME, kClassName, texts::kFastWriterCaption, kStyle, outer.left, outer.top,
                        outer.width, outer.height, owner, nullptr, instance, this) == nullptr) {
    return std::nullopt;
  }
  CheckFast = CreateControl(m_window, "BUTTON", texts::kFastWriterCheck, BS_AUTOCHECKBOX | WS_TABSTOP,
                            Box{12, 12, 300, 20}, ZQ_ID_FAST_CHECK);
  CreateControl(m_window, "STATIC", texts::kFastWriterRateLabel, SS_LEFT, Box{12, 46, 60, 20}, ZQ_ID_FAST_RATE_LABEL);
  // The drop-down list opens below the field.
  RateList = CreateControl(m_window, "COMBOBOX", "", CBS_DROPDOWNLIST | WS_VSCROLL | WS_TABSTOP, Box{76, 42, 140, 200},
                           ZQ_ID_FAST_RATES);
  CreateControl(m_window, "BUTTON", texts::kOk, BS_DEFPUSHBUTTON | WS_TABSTOP, Box{150, 80, 75, 25}, ZQ_ID_FAST_OK);
  CreateControl(m_window, "BUTTON", texts::kCancel, BS_PUSHBUTTON | WS_TABSTOP, Box{234, 80, 75, 25},
                ZQ_ID_FAST_CANCEL);
  UseFont(m_window, font);
  ::CheckDlgButton(m_window, ZQ_ID_FAST_CHECK, form.enabled ? BST_CHECKED : BST_UNCHECKED);
  for (const int rate : form.rates) {
    const std::string item = std::to_string(rate) + texts::kBitRateUnit;
    ::SendMessageA(RateList, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(item.c_str()));
  }
  ::SendMessageA(RateList, CB_SETCURSEL, static_cast<WPARAM>(form.selected), 0);

  m_done = false;
  m_answer.reset();
  ::EnableWindow(owner, FALSE);
  ::ShowWindow(m_window, SW_SHOW);
  ::SetFocus(CheckFast);
  MSG message{};
  bool quit = false;
  while (!m_done) {
    if (::GetMessageA(&message, nullptr, 0, 0) <= 0) {
      quit = true;
      break;
    }
    if (::IsDialogMessageA(m_window, &message)) continue;
    ::TranslateMessage(&message);
    ::DispatchMessageA(&message);
  }
  // The owner comes back before the dialog goes, so that it becomes the active window again.
  ::EnableWindow(owner, TRUE);
  ::DestroyWindow(m_window);
  m_window = nullptr;
  if (quit) ::PostQuitMessage(static_cast<int>(message.wParam));
  return m_answer;
}

LRESULT TFm_FastWriter::Handle(UINT message, WPARAM wparam, LPARAM lparam) {
  switch (message) {
    case WM_COMMAND:
      if (LOWORD(wparam) == ZQ_ID_FAST_OK) {
        const LRESULT selected = ::SendMessageA(RateList, CB_GETCURSEL, 0, 0);
        // The answer holds the position in form.rates, not the rate: the list is unsorted, so
        // choosing the third entry gives 2, and no choice gives -1.
        m_answer = FastWriterAnswer{::IsDlgButtonChecked(m_window, ZQ_ID_FAST_CHECK) == BST_CHECKED,
                                    selected == CB_ERR ? -1 : static_cast<int>(selected)};
        m_done = true;
      } else if (LOWORD(wparam) == ZQ_ID_FAST_CANCEL || LOWORD(wparam) == IDCANCEL) {
        m_done = true;
      }
      return 0;
    // Not passed on, since DefWindowProcA would destroy the window while the owner is still
    // disabled.
    case WM_CLOSE: m_done = true; return 0;
    default: return ::DefWindowProcA(m_window, message, wparam, lparam);
  }
}

}  // namespace zq::app::win32
