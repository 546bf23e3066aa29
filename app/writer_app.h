#pragma once
// Start-up of the desktop program: sets the application title, makes the three windows in their
// order (main window, port selection dialog, progress window) and shows the main window.

#include <memory>

#include "app/forms.h"

namespace zq::app {

class ModalBoxes;
struct SharedState;

// The services of the program as it ships: the user's settings store, the loader image of this
// build, the main window's open dialog and the native serial port.
AppServices ProgramServices(SharedState& state, ModalBoxes& boxes);

class WriterApplication {
 public:
  // The QApplication must exist. Sets the title, then makes the main window (which fills the loader
  // image and reads the settings), the port selection dialog and the progress window, both hidden.
  explicit WriterApplication(const AppServices& services);
  ~WriterApplication();
  WriterApplication(const WriterApplication&) = delete;
  WriterApplication& operator=(const WriterApplication&) = delete;

  // Shows the main window.
  void ShowMainWindow();
  // Shows the main window and handles window messages until the program ends.
  int Run();

  const Forms& forms() const { return m_forms; }

 private:
  Forms m_forms;
  std::unique_ptr<TVEVUROD> m_main;  // owns the other two windows
};

}  // namespace zq::app
