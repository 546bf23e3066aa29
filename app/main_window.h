#pragma once
// The main window: its menu bar is the program's only command surface. Making it fills the loader
// image and reads the settings; closing it writes the settings and ends the program.

#include <QMainWindow>
#include <optional>
#include <string>

#include "app/forms.h"

class QAction;
class QCloseEvent;
class QFileDialog;
class QMenu;
class QMenuBar;
class QShowEvent;

namespace zq::app {

class TVEVUROD : public QMainWindow {
  Q_OBJECT

 public:
  // `forms` is filled in by the start-up as the other windows are made.
  TVEVUROD(const AppServices& services, Forms& forms);

  // Menu bar and items, as the menu is built.
  QMenuBar* MainMenu1 = nullptr;
  QMenu* File1 = nullptr;
  QMenu* Settings1 = nullptr;
  QAction* About = nullptr;
  QAction* Send = nullptr;
  QAction* Quit = nullptr;
  QAction* Port = nullptr;
  // The open dialog of the Send command.
  QFileDialog* OpenDialog1 = nullptr;

  void AboutClick();
  void QuitClick();
  // File > Send: one run of the Send command, built by its own module.
  void SendClick();
  void PortClick();

  // Runs the open dialog starting with `start_name` (see AppServices::open_dialog).
  std::optional<std::string> ChooseFile(const std::string& start_name);
  // The main window's own cursor: the hourglass over its client area while a run works, or normal.
  void SetWaitCursor(bool waiting);

 protected:
  void closeEvent(QCloseEvent* event) override;
  void showEvent(QShowEvent* event) override;

 private:
  void FormLoad();
  // Writes the settings; false when a value could not be written (the window then stays open).
  bool FormUnload();
  void ShowSettingsFailure(const std::string& text);

  AppServices m_services;
  Forms& m_forms;
  bool m_placed = false;
};

}  // namespace zq::app
