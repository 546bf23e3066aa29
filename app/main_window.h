#pragma once
// The main window: its menu bar is the program's only command surface. Its commands and its close
// go to the core.

#include <QMainWindow>
#include <optional>
#include <string>

class QAction;
class QCloseEvent;
class QFileDialog;
class QMenu;
class QMenuBar;
class QShowEvent;

namespace zq::app {

class WriterCore;

class TVEVUROD : public QMainWindow {
  Q_OBJECT

 public:
  explicit TVEVUROD(WriterCore& core);

  // Menu bar and items, as the menu is built.
  QMenuBar* MainMenu1 = nullptr;
  QMenu* File1 = nullptr;
  QMenu* Settings1 = nullptr;
  QAction* About = nullptr;
  QAction* Send = nullptr;
  QAction* SendAgain = nullptr;  // File > "Send Again", Ctrl+R
  QAction* Quit = nullptr;
  QAction* Port = nullptr;
  QAction* FastWriter = nullptr;  // Settings > "Fast and verified..."
  QAction* Log = nullptr;         // Settings > "Log..."
  // The open dialog of the Send command.
  QFileDialog* OpenDialog1 = nullptr;

  // The menu commands, as the core handles them.
  void AboutClick();
  void QuitClick();
  void SendClick();
  void SendAgainClick();
  void PortClick();
  void FastWriterClick();
  void LogClick();

  // Runs OpenDialog1 starting with `start_name`.
  std::optional<std::string> ChooseFile(const std::string& start_name);
  // The main window's own cursor: the hourglass over its client area while a run works, or normal.
  void SetWaitCursor(bool waiting);

 protected:
  void closeEvent(QCloseEvent* event) override;

 private:
  WriterCore& m_core;
};

}  // namespace zq::app
