/*
 * Carries out the core's requests with Win32 calls and passes window messages to the windows. The
 * constructor gives the core a reference to this object and starts it; the core then calls back
 * for the title, the windows and the message loop. RunMessageLoop and ProcessMessages both send
 * their messages through Dispatch, so keys behave alike in both. The title must be set before the
 * dialogs are made, because that call creates their font, and the main window must exist before
 * them, because it is their owner.
 */
#include "app/win32/writer_windows.h"

#include "app/win32/form_look.h"
#include "app/win32/ids.h"
#include "app/win32/open_dialog.h"

namespace zq::app::win32 {

namespace {

// Takes indices for GetSystemMetrics, not pixels, so the icon is loaded at the size the system
// uses.
HICON LoadIcon(HINSTANCE instance, int id, int metric_x, int metric_y) {
  return static_cast<HICON>(::LoadImageA(instance, MAKEINTRESOURCEA(id), IMAGE_ICON, ::GetSystemMetrics(metric_x),
                                         ::GetSystemMetrics(metric_y), LR_DEFAULTCOLOR));
}

HICON LargeIcon(HINSTANCE instance, int id) { return LoadIcon(instance, id, SM_CXICON, SM_CYICON); }
HICON SmallIcon(HINSTANCE instance, int id) { return LoadIcon(instance, id, SM_CXSMICON, SM_CYSMICON); }

}  // namespace

WriterWindows::WriterWindows(HINSTANCE instance, SharedState& state)
    : m_instance(instance),
      m_core(state, *this, CoreServices{}),
      m_main(m_core),
      m_port_dialog(m_core),
      m_progress(m_core),
      m_fast_dialog(m_core),
      m_log_window(m_core) {
  // Runs in the body, when every window member is constructed, because the core calls back into
  // this object and the Create methods use those members. Messages dispatched meanwhile find
  // m_keys still null, which Dispatch allows for.
  m_core.StartUp();
  // texts::kSendAgainKey, as the menu item shows it.
  ACCEL keys[] = {{FVIRTKEY | FCONTROL, 'R', ZQ_CMD_SEND_AGAIN}};
  m_keys = ::CreateAcceleratorTableA(keys, 1);
}

WriterWindows::~WriterWindows() {
  // Owned windows go with their owner.
  if (m_main.Window() != nullptr) ::DestroyWindow(m_main.Window());
  // Deleted after the main window, since controls of the owned windows may use the font until they
  // are destroyed.
  if (m_form_font != nullptr) ::DeleteObject(m_form_font);
  if (m_keys != nullptr) ::DestroyAcceleratorTable(m_keys);
}

int WriterWindows::Run() { return m_core.Run(); }

// ExitProcess ends the program on the spot: no destructor of this object runs, and control never
// returns to the Create methods.
void WriterWindows::Fail(const char* what) {
  ::MessageBoxA(nullptr, what, m_title.c_str(), MB_OK | MB_ICONERROR | MB_TASKMODAL);
  ::ExitProcess(1);
}

void WriterWindows::SetApplicationTitle(const std::string& title) {
  m_title = title;
  m_form_font = CreateFormFont();
}

void WriterWindows::CreateMainWindow() {
  if (!m_main.Create(m_instance, LargeIcon(m_instance, ZQ_ICON_APPLICATION),
                     SmallIcon(m_instance, ZQ_ICON_APPLICATION))) {
    Fail("The main window cannot be created.");
  }
}

void WriterWindows::CreatePortDialog() {
  if (!m_port_dialog.Create(m_instance, m_main.Window(), LargeIcon(m_instance, ZQ_ICON_PORT),
                            SmallIcon(m_instance, ZQ_ICON_PORT), m_form_font)) {
    Fail("The port selection dialog cannot be created.");
  }
}

void WriterWindows::CreateProgressWindow() {
  if (!m_progress.Create(m_instance, m_main.Window(), LargeIcon(m_instance, ZQ_ICON_APPLICATION),
                         SmallIcon(m_instance, ZQ_ICON_APPLICATION), m_form_font)) {
    Fail("The progress window cannot be created.");
  }
}

void WriterWindows::ShowMainWindow() {
  ::ShowWindow(m_main.Window(), SW_SHOW);
  ::UpdateWindow(m_main.Window());
}

void WriterWindows::Dispatch(MSG& message) {
  // The menu's keys work in every window of the program, as its menu commands.
  if (m_keys != nullptr && ::TranslateAcceleratorA(m_main.Window(), m_keys, &message)) return;
  // In the port dialog's radio group the arrow keys move the selection, before the dialog manager
  // would move only the focus.
  if (message.message == WM_KEYDOWN && m_port_dialog.ArrowKey(message.hwnd, message.wParam)) return;
  // IsDialogMessageA has already translated and dispatched a message it accepts, so that message
  // must not reach the calls below or it would be handled twice.
  if (::IsDialogMessageA(m_port_dialog.Window(), &message) || ::IsDialogMessageA(m_progress.Window(), &message)) return;
  ::TranslateMessage(&message);
  ::DispatchMessageA(&message);
}

int WriterWindows::RunMessageLoop() {
  MSG message{};
  while (::GetMessageA(&message, nullptr, 0, 0) > 0) Dispatch(message);
  // WM_QUIT makes GetMessageA return 0 and carries the exit code in wParam; EndMessageLoop posts
  // 0, so that end returns 0.
  return static_cast<int>(message.wParam);
}

void WriterWindows::EndMessageLoop() { ::PostQuitMessage(0); }

// Sent, not posted: the window has handled WM_CLOSE by the time this returns.
void WriterWindows::CloseMainWindow() { ::SendMessageA(m_main.Window(), WM_CLOSE, 0, 0); }

void WriterWindows::ShowBox(const BoxRequest& box) {
  // Without an owner the box is centred on the screen; task-modal, so that every window of the
  // program is disabled while it is open.
  const UINT icon = box.kind == BoxRequest::Kind::kError ? MB_ICONERROR : 0;
  ::MessageBoxA(nullptr, box.text.c_str(), box.caption.c_str(), MB_OK | MB_TASKMODAL | icon);
}

std::optional<FastWriterAnswer> WriterWindows::RunFastWriterDialog(const FastWriterForm& form) {
  return m_fast_dialog.Run(m_instance, m_main.Window(), m_form_font, form);
}

std::optional<std::string> WriterWindows::ChooseFile(const std::string& start_name) {
  return RunOpenDialog(m_main.Window(), start_name);
}

void WriterWindows::SetWaitCursor(bool waiting) { m_main.SetWaitCursor(waiting); }

void WriterWindows::EnableIdleCommands(bool enabled) { m_main.EnableIdleCommands(enabled); }

// Empties the queue without waiting. Handlers run inside this call, so a command can take effect
// before the caller continues.
void WriterWindows::ProcessMessages() {
  MSG message{};
  while (::PeekMessageA(&message, nullptr, 0, 0, PM_REMOVE)) {
    if (message.message == WM_QUIT) {
      // The end of the program belongs to the message loop; it sees the request again there.
      ::PostQuitMessage(static_cast<int>(message.wParam));
      // PM_REMOVE has taken WM_QUIT out, hence the new post with the same code. Looping on instead
      // of returning would fetch that new WM_QUIT again and again.
      return;
    }
    Dispatch(message);
  }
}

void WriterWindows::ShowPortDialog() { ShowAndBringToFront(m_port_dialog.Window()); }

void WriterWindows::HidePortDialog() { ::ShowWindow(m_port_dialog.Window(), SW_HIDE); }

void WriterWindows::SelectPortItem(int index) { m_port_dialog.SelectItem(index); }

void WriterWindows::SetOtherPort(const std::string& text, const std::vector<std::string>& choices) {
  m_port_dialog.SetOtherPort(text, choices);
}

void WriterWindows::SetOtherPortText(const std::string& text) { m_port_dialog.SetOtherPortText(text); }

void WriterWindows::ShowLogWindow(const std::vector<std::string>& lines) {
  // Made on demand. Unlike with the other windows, a failure only leaves the log unshown and the
  // program goes on.
  if (m_log_window.Window() == nullptr &&
      !m_log_window.Create(m_instance, m_main.Window(), LargeIcon(m_instance, ZQ_ICON_APPLICATION),
                           SmallIcon(m_instance, ZQ_ICON_APPLICATION), m_form_font)) {
    return;
  }
  m_log_window.SetLines(lines);
  ShowAndBringToFront(m_log_window.Window());
}

void WriterWindows::SetLogText(const std::vector<std::string>& lines) {
  // Lines that come before the window exists are dropped; ShowLogWindow fills it from the list it
  // is given.
  if (m_log_window.Window() != nullptr) m_log_window.SetLines(lines);
}

void WriterWindows::SetProgressText(const std::string& text) { m_progress.SetLabelText(text); }

void WriterWindows::ShowProgress() { m_progress.ShowForm(); }

void WriterWindows::HideProgress() { ::ShowWindow(m_progress.Window(), SW_HIDE); }

}  // namespace zq::app::win32
