#pragma once
// The main window: its menu bar is the program's only command surface. Making it fills the loader
// image and reads the settings; closing it writes the settings and ends the program.

#include <QMainWindow>
#include <optional>
#include <string>

#include "app/forms.h"
#include "app/modal_boxes.h"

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
  // File > Send: one programming run, from the choice of the file to the last block (send_command.cpp).
  // File > Send is disabled while a run is in progress, and a call that arrives anyway is ignored.
  void SendClick();
  void PortClick();

  // True from the open dialog of a run to its end.
  bool RunInProgress() const { return m_run_in_progress; }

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
  // The steps of one run after the guard of SendClick (send_command.cpp).
  void RunSend();
  void LoadAndTransfer();
  // Ends the program (the main window has closed and no run is in progress).
  void EndProgram();
  // After a run during which the main window closed: writes the settings again if the run changed
  // them since, then ends the program.
  void EndAfterRun();

  AppServices m_services;
  Forms& m_forms;
  // Every box of the main window and of a run goes through here (see BoxesUntilEnd).
  BoxesUntilEnd m_boxes;
  bool m_placed = false;
  // The full path that the open dialog returned for the latest run; kept between runs.
  std::string m_chosen_file_name;
  bool m_run_in_progress = false;
  // The main window closed during a run: the program ends when the run is over.
  bool m_end_after_run = false;
  // What the settings write at that close stored.
  std::string m_written_port_name;
  std::string m_written_last_file_name;
};

}  // namespace zq::app
