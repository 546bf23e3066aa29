#pragma once
// The Win32 front end: draws the three windows, forwards their commands to the core and carries out
// the core's requests (WriterView). Start-up order and behaviour are the core's.

#include <windows.h>

#include <string>
#include <vector>

#include "app/core/shared_state.h"
#include "app/core/writer_core.h"
#include "app/core/writer_view.h"
#include "app/win32/fast_dialog.h"
#include "app/win32/log_window.h"
#include "app/win32/main_window.h"
#include "app/win32/port_dialog.h"
#include "app/win32/progress_window.h"

namespace zq::app::win32 {

class WriterWindows : public WriterView {
 public:
  // Runs the start-up: sets the title, makes the main window (which fills the loader image and
  // reads the settings), the port selection dialog and the progress window, both hidden.
  WriterWindows(HINSTANCE instance, SharedState& state);
  // The core, for the file the program was started with.
  WriterCore& core() { return m_core; }
  ~WriterWindows() override;
  WriterWindows(const WriterWindows&) = delete;
  WriterWindows& operator=(const WriterWindows&) = delete;

  // Shows the main window and dispatches window messages until the program ends; the exit status.
  int Run();

  // WriterView
  void SetApplicationTitle(const std::string& title) override;
  void CreateMainWindow() override;
  void CreatePortDialog() override;
  void CreateProgressWindow() override;
  void ShowMainWindow() override;
  int RunMessageLoop() override;
  void EndMessageLoop() override;
  void CloseMainWindow() override;
  void ShowBox(const BoxRequest& box) override;
  std::optional<std::string> ChooseFile(const std::string& start_name) override;
  void SetWaitCursor(bool waiting) override;
  void EnableIdleCommands(bool enabled) override;
  void ProcessMessages() override;
  void ShowPortDialog() override;
  void HidePortDialog() override;
  void SelectPortItem(int index) override;
  void SetOtherPort(const std::string& text, const std::vector<std::string>& choices) override;
  void SetOtherPortText(const std::string& text) override;
  std::optional<FastWriterAnswer> RunFastWriterDialog(const FastWriterForm& form) override;
  void ShowLogWindow(const std::vector<std::string>& lines) override;
  void SetLogText(const std::vector<std::string>& lines) override;
  void SetProgressText(const std::string& text) override;
  void ShowProgress() override;
  void HideProgress() override;

 private:
  // Hands one message to its window; tab and arrow keys move between the dialog's controls.
  void Dispatch(MSG& message);
  // A window could not be made: the program cannot run.
  [[noreturn]] void Fail(const char* what);

  HINSTANCE m_instance;
  std::string m_title;
  HFONT m_form_font = nullptr;
  // The menu's keys (File > "Send Again").
  HACCEL m_keys = nullptr;
  WriterCore m_core;
  TVEVUROD m_main;
  TFm_SelPort m_port_dialog;
  TForm2 m_progress;
  TFm_FastWriter m_fast_dialog;
  TFm_Log m_log_window;  // made at its first show
};

}  // namespace zq::app::win32
