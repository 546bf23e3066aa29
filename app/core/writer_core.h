#pragma once
// The desktop program's behaviour, without any toolkit: the start-up and the settings, the Send
// command, Quit and the close of the main window (also during a run), the About box, the port
// selection dialog's rules and the progress window's Cancel. A front end forwards its windows' clicks
// and menu commands to the handlers below; the core drives the windows through a WriterView.

#include <cstdint>
#include <string>

#include "app/core/boxes.h"
#include "app/core/core_services.h"
#include "app/core/port_selection.h"
#include "app/core/run_log.h"
#include "app/core/shared_state.h"
#include "app/core/writer_view.h"

namespace zq::app {

class WriterCore {
 public:
  // `state` and `view` outlive the core. Empty services are filled with the program's own.
  WriterCore(SharedState& state, WriterView& view, CoreServices services);
  WriterCore(const WriterCore&) = delete;
  WriterCore& operator=(const WriterCore&) = delete;

  // Sets the application title, makes the main window, fills the loader image and reads the
  // settings (reporting a value of the wrong type), then makes the port selection dialog and the
  // progress window, both hidden.
  void StartUp();
  // Shows the main window and dispatches window messages until the program ends; the exit status.
  int Run();

  // Main window: menu commands.
  // File > Send: one programming run, from the choice of the file to the last block; with the fast
  // writer chosen, the extended writer at the chosen rate and a verify after the last block. A call
  // while a run is in progress is ignored (the front end also disables Send for the run's duration).
  void SendClick();
  // File > "Send Again": the same run with the last file name, without the open dialog (with no
  // last file yet, the open dialog asks as for Send). Ignored while a run is in progress.
  void SendAgainClick();
  // The file the program was started with (its command line, the desktop's "Open with"): it becomes
  // the last file name, as a full path, for the open dialog and for Send Again.
  void OpenedWith(const std::string& file);
  void QuitClick();
  void PortClick();
  // Settings > "Fast and verified...": the dialog with the stored choice; OK stores the new one
  // (a value that cannot be stored shows its failure box). Ignored while a run is in progress.
  void FastWriterClick();
  // The About box. Ignored while a run is in progress (the front end also disables About then).
  void AboutClick();
  // Settings > "Log...": the Log window with what happened in each run so far (also during a run).
  void LogClick();
  // The main window is closing (Quit, its close button, the system's close command). Writes the
  // settings; false when a value could not be written, and then the window stays open. Once it has
  // closed the program ends, after the run in progress if there is one.
  bool MainWindowClosing();

  // Port selection dialog.
  void PortDialogActivated();                     // it became the active window (every show counts)
  void PortItemClicked(int index);                // 0-3 "Com1".."Com4", PortSelection::kOtherItem "Other:"
  void OtherPortEdited(const std::string& text);  // the user typed a name in "Other:"
  void OtherPortPicked(int index);                // the user picked entry `index` of its list
  void OtherPortListOpening();                    // its list is about to open
  // An arrow key in the radio group while item `from` has the focus (`step` 1: down or right, -1: up
  // or left): the item selected, for the focus to move to.
  int PortItemArrowKey(int from, int step);
  void PortOkClick();
  void PortCancelClick();  // also its title bar's close button

  // Progress window: Cancel.
  void ProgressCancelClick();

 private:
  class RunUi;
  // A box, unless the program is ending: then every box closes at once, without waiting.
  void ShowBox(BoxRequest box);
  void ShowSettingsFailure(const std::string& text);
  void FormLoad();
  // Writes the settings; the failure text when a value could not be written.
  std::optional<std::string> FormUnload();
  void ShowPortDialog();
  // One run (send_command.cpp): the file from the open dialog, or the last file name.
  void Send(bool ask_for_file);
  void RunSend(bool ask_for_file);
  void LoadAndTransfer(RunUi& ui);
  // After a run during which the main window closed: writes the settings again if the run changed
  // them since, then ends the program.
  void EndAfterRun();

  SharedState& m_state;
  WriterView& m_view;
  CoreServices m_services;
  PortSelection m_ports;
  RunLog m_log;
  // The full path that the open dialog returned for the latest run; kept between runs.
  std::string m_chosen_file_name;
  bool m_run_in_progress = false;
  // The main window closed during a run: the program ends when the run is over, and no box waits.
  bool m_ending = false;
  // What the settings write at that close stored.
  std::string m_written_port_name;
  std::string m_written_last_file_name;
};

}  // namespace zq::app
