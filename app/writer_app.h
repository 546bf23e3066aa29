#pragma once
// The Qt front end: draws the three windows, forwards their commands to the core and carries out
// the core's requests (WriterView). Start-up order and behaviour are the core's.

#include <memory>

#include "app/core/shared_state.h"
#include "app/core/writer_core.h"
#include "app/core/writer_view.h"
#include "app/forms.h"
#include "app/modal_boxes.h"

namespace zq::app {

// The services of the program as it ships, with the given state and boxes.
AppServices ProgramServices(SharedState& state, ModalBoxes& boxes);

class WriterApplication : public WriterView {
 public:
  // The QApplication must exist. Runs the start-up: sets the title, makes the main window (which
  // fills the loader image and reads the settings), the port selection dialog and the progress
  // window, both hidden. Empty services are filled with the program's own.
  explicit WriterApplication(AppServices services);
  ~WriterApplication() override;
  WriterApplication(const WriterApplication&) = delete;
  WriterApplication& operator=(const WriterApplication&) = delete;

  // Shows the main window and handles window messages until the program ends.
  int Run();

  const Forms& forms() const { return m_forms; }
  WriterCore& core() { return *m_core; }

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
  AppServices m_services;
  SharedState m_own_state;
  QtModalBoxes m_own_boxes;
  Forms m_forms;
  std::unique_ptr<TVEVUROD> m_main;  // owns the other two windows
  std::unique_ptr<WriterCore> m_core;
};

}  // namespace zq::app
