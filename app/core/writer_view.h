#pragma once
// The one interface through which the core drives a front end's windows. A front end draws the main
// window, the port selection dialog and the progress window, forwards their clicks and menu commands
// to WriterCore, and carries out these requests. Everything runs on the user-interface thread.

#include <optional>
#include <string>
#include <vector>

#include "app/core/boxes.h"
#include "app/core/fast_writer.h"

namespace zq::app {

class WriterView {
 public:
  virtual ~WriterView() = default;

  // Start-up, in the order the core calls them.
  virtual void SetApplicationTitle(const std::string& title) = 0;
  virtual void CreateMainWindow() = 0;
  virtual void CreatePortDialog() = 0;      // hidden
  virtual void CreateProgressWindow() = 0;  // hidden
  virtual void ShowMainWindow() = 0;
  // Dispatches window messages until EndMessageLoop; returns the program's exit status.
  virtual int RunMessageLoop() = 0;
  virtual void EndMessageLoop() = 0;

  // Main window.
  // Closes it as its close button does; the front end then asks WriterCore::MainWindowClosing.
  virtual void CloseMainWindow() = 0;
  // A modal box; returns once it has been dismissed.
  virtual void ShowBox(const BoxRequest& box) = 0;
  // The open dialog, run modally, starting with `start_name`: the chosen full path, or nullopt when
  // it was closed without a choice.
  virtual std::optional<std::string> ChooseFile(const std::string& start_name) = 0;
  // The main window's own cursor over its client area: the hourglass, or the normal one.
  virtual void SetWaitCursor(bool waiting) = 0;
  // The commands that are usable only while no run is in progress: Send, Send Again, Settings >
  // "Fast and verified..." and About (its modal box would hold the run up until the board gives up waiting).
  virtual void EnableIdleCommands(bool enabled) = 0;
  // Handles all waiting window messages once, then returns.
  virtual void ProcessMessages() = 0;

  // Port selection dialog.
  virtual void ShowPortDialog() = 0;  // modeless; brings it to the front when shown already
  virtual void HidePortDialog() = 0;
  // Selects item `index` of the dialog's choices (0-3: "Com1".."Com4", 4: "Other:").
  virtual void SelectPortItem(int index) = 0;
  // The "Other:" field's text and the entries its list offers (a port's name and what the system
  // calls it).
  virtual void SetOtherPort(const std::string& text, const std::vector<std::string>& choices) = 0;
  // The "Other:" field's text alone, the list unchanged (after a pick from the list: the port's bare
  // name in place of the entry's text).
  virtual void SetOtherPortText(const std::string& text) = 0;

  // The "Fast and verified" dialog, run modally with `form`: the state at OK, or nullopt after
  // Cancel or its close button.
  virtual std::optional<FastWriterAnswer> RunFastWriterDialog(const FastWriterForm& form) = 0;

  // The Log window (Settings > "Log..."): modeless and resizable, made at its first show; `lines`
  // are its text, the latest at the end and in view.
  virtual void ShowLogWindow(const std::vector<std::string>& lines) = 0;
  // The log has changed: the Log window, once made, shows the new lines.
  virtual void SetLogText(const std::vector<std::string>& lines) = 0;

  // Progress window.
  virtual void SetProgressText(const std::string& text) = 0;  // Label1
  virtual void ShowProgress() = 0;                            // brings it to the front when shown already
  virtual void HideProgress() = 0;
};

}  // namespace zq::app
