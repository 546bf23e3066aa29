#include "app/win32/main_window.h"

#include <string>

#include "app/core/texts.h"
#include "app/core/writer_core.h"
#include "app/win32/form_window.h"
#include "app/win32/ids.h"

namespace zq::app::win32 {

namespace {
constexpr char kClassName[] = "TVEVUROD";
// Position and outer size; a resizable border.
constexpr Box kOuterBox{449, 157, 228, 117};
}  // namespace

bool TVEVUROD::Create(HINSTANCE instance, HICON icon, HICON small_icon) {
  if (!RegisterFormClass(instance, kClassName, FormProc<TVEVUROD>, icon, small_icon)) return false;

  MainMenu1 = ::CreateMenu();
  File1 = ::CreatePopupMenu();
  ::AppendMenuA(File1, MF_STRING, ZQ_CMD_SEND, texts::kSendItem);
  // The item shows its key after a tab, as Windows menus do; the key itself is Accelerators().
  const std::string send_again = std::string(texts::kSendAgainItem) + "\t" + texts::kSendAgainKey;
  ::AppendMenuA(File1, MF_STRING, ZQ_CMD_SEND_AGAIN, send_again.c_str());
  ::AppendMenuA(File1, MF_STRING, ZQ_CMD_QUIT, texts::kQuitItem);
  ::AppendMenuA(MainMenu1, MF_POPUP, reinterpret_cast<UINT_PTR>(File1), texts::kFileMenu);
  Settings1 = ::CreatePopupMenu();
  ::AppendMenuA(Settings1, MF_STRING, ZQ_CMD_PORT, texts::kPortItem);
  ::AppendMenuA(Settings1, MF_STRING, ZQ_CMD_FAST_WRITER, texts::kFastWriterItem);
  ::AppendMenuA(Settings1, MF_STRING, ZQ_CMD_LOG, texts::kLogItem);
  ::AppendMenuA(MainMenu1, MF_POPUP, reinterpret_cast<UINT_PTR>(Settings1), texts::kSettingsMenu);
  // About is a command on the menu bar itself, without a submenu.
  ::AppendMenuA(MainMenu1, MF_STRING, ZQ_CMD_ABOUT, texts::kAboutItem);

  // The window's own size is its outer size, frame and menu bar included.
  const Box outer = Scaled(kOuterBox, ScreenDpi());
  return ::CreateWindowExA(0, kClassName, texts::kMainCaption, WS_OVERLAPPEDWINDOW, outer.left, outer.top, outer.width,
                           outer.height, nullptr, MainMenu1, instance, this) != nullptr;
}

void TVEVUROD::SetWaitCursor(bool waiting) {
  m_waiting = waiting;
  // The pointer changes at once when it is over the client area already, not only at its next move.
  POINT pointer{};
  if (::GetCursorPos(&pointer) && ::WindowFromPoint(pointer) == m_window &&
      ::SendMessageA(m_window, WM_NCHITTEST, 0, MAKELPARAM(pointer.x, pointer.y)) == HTCLIENT) {
    ::SetCursor(::LoadCursorA(nullptr, waiting ? IDC_WAIT : IDC_ARROW));
  }
}

void TVEVUROD::EnableIdleCommands(bool enabled) {
  const UINT state = MF_BYCOMMAND | (enabled ? MF_ENABLED : MF_GRAYED);
  ::EnableMenuItem(File1, ZQ_CMD_SEND, state);
  ::EnableMenuItem(File1, ZQ_CMD_SEND_AGAIN, state);
  ::EnableMenuItem(Settings1, ZQ_CMD_FAST_WRITER, state);
  // About stands on the menu bar itself, which is drawn again to show its new state.
  ::EnableMenuItem(MainMenu1, ZQ_CMD_ABOUT, state);
  ::DrawMenuBar(m_window);
}

void TVEVUROD::Command(int id) {
  switch (id) {
    case ZQ_CMD_SEND: m_core.SendClick(); break;
    case ZQ_CMD_SEND_AGAIN: m_core.SendAgainClick(); break;
    case ZQ_CMD_QUIT: m_core.QuitClick(); break;
    case ZQ_CMD_PORT: m_core.PortClick(); break;
    case ZQ_CMD_FAST_WRITER: m_core.FastWriterClick(); break;
    case ZQ_CMD_ABOUT: m_core.AboutClick(); break;
    case ZQ_CMD_LOG: m_core.LogClick(); break;
    default: break;
  }
}

LRESULT TVEVUROD::Handle(UINT message, WPARAM wparam, LPARAM lparam) {
  switch (message) {
    case WM_COMMAND:
      // A menu command (the high word is 0) or its key (1); a disabled item never arrives from the
      // menu itself, and its key is ignored by the core during a run.
      if (HIWORD(wparam) <= 1) Command(LOWORD(wparam));
      return 0;
    case WM_SETCURSOR:
      // The hourglass is the main window's own cursor: only over its client area.
      if (reinterpret_cast<HWND>(wparam) == m_window && LOWORD(lparam) == HTCLIENT && m_waiting) {
        ::SetCursor(::LoadCursorA(nullptr, IDC_WAIT));
        return TRUE;
      }
      break;
    case WM_CLOSE:
      // Quit, the close button and the system's close command all come here. The window stays
      // open when the settings could not be written; otherwise it goes, and the program ends
      // (after the run in progress, when there is one).
      if (m_core.MainWindowClosing()) ::ShowWindow(m_window, SW_HIDE);
      return 0;
    default: break;
  }
  return ::DefWindowProcA(m_window, message, wparam, lparam);
}

}  // namespace zq::app::win32
