#pragma once
// A front end without windows for the core's tests: it keeps what the user would see (which window
// is shown, the progress text, the cursor, the selected port item, the "Other:" field), records the
// boxes and the order of the calls, and runs queued "window messages" when the core pumps.

#include <deque>
#include <functional>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "app/core/writer_core.h"
#include "app/core/writer_view.h"
#include "link/port_list.h"

namespace zq::app {

// A box as a failing check names it.
inline void PrintTo(const BoxRequest& box, std::ostream* os) {
  *os << (box.kind == BoxRequest::Kind::kError ? "error" : "information") << " box \"" << box.caption << "\": \""
      << box.text << "\"";
}

}  // namespace zq::app

namespace zq::app::testing {

// A serial port as the system lists it.
inline link::PortInfo Port(std::string path, std::string vendor_id = "", std::string product_id = "",
                           std::string description = "", std::string by_id = "") {
  link::PortInfo port;
  port.path = std::move(path);
  port.vendor_id = std::move(vendor_id);
  port.product_id = std::move(product_id);
  port.description = std::move(description);
  port.by_id = std::move(by_id);
  return port;
}

class FakeView : public WriterView {
 public:
  // The core whose handlers the fake window system calls (the close of the main window).
  WriterCore* core = nullptr;

  void SetApplicationTitle(const std::string& title) override { Log("title " + title); }
  void CreateMainWindow() override { Log("create main window"); }
  void CreatePortDialog() override { Log("create port dialog"); }
  void CreateProgressWindow() override { Log("create progress window"); }
  void ShowMainWindow() override {
    Log("show main window");
    main_shown = true;
  }
  int RunMessageLoop() override {
    Log("run message loop");
    ProcessMessages();
    return 0;
  }
  void EndMessageLoop() override { ++ended; }

  void CloseMainWindow() override {
    if (core->MainWindowClosing()) main_shown = false;
  }
  void ShowBox(const BoxRequest& box) override {
    boxes.push_back(box);
    if (on_box) on_box(box);
  }
  std::optional<std::string> ChooseFile(const std::string& start_name) override {
    dialog_starts.push_back(start_name);
    if (on_dialog) on_dialog();
    return choice;
  }
  void SetWaitCursor(bool waiting) override { hourglass = waiting; }
  void EnableIdleCommands(bool enabled) override { idle_commands_enabled = enabled; }
  // Runs the messages queued so far; those they queue wait for the next pump.
  void ProcessMessages() override {
    std::deque<std::function<void()>> now;
    now.swap(queued);
    for (auto& message : now) message();
  }

  std::optional<FastWriterAnswer> RunFastWriterDialog(const FastWriterForm& form) override {
    fast_forms.push_back(form);
    return fast_answer;
  }
  void ShowPortDialog() override {
    port_dialog_shown = true;
    // Showing the dialog makes it the active window.
    core->PortDialogActivated();
  }
  void HidePortDialog() override { port_dialog_shown = false; }
  void SelectPortItem(int index) override { port_item = index; }
  void SetOtherPort(const std::string& text, const std::vector<std::string>& choices) override {
    other_text = text;
    other_choices = choices;
  }
  void SetOtherPortText(const std::string& text) override { other_text = text; }

  void ShowLogWindow(const std::vector<std::string>& lines) override {
    log_shown = true;
    log_lines = lines;
  }
  void SetLogText(const std::vector<std::string>& lines) override { log_lines = lines; }

  void SetProgressText(const std::string& text) override { label = text; }
  void ShowProgress() override { progress_shown = true; }
  void HideProgress() override { progress_shown = false; }

  // A window message that the next pump handles.
  void Post(std::function<void()> message) { queued.push_back(std::move(message)); }
  void Log(const std::string& what) { log.push_back(what); }

  // What the user sees.
  bool main_shown = false;
  bool port_dialog_shown = false;
  bool progress_shown = false;
  std::string label;
  bool hourglass = false;
  bool idle_commands_enabled = true;  // Send, "Fast and verified...", About
  int port_item = -1;
  std::string other_text;
  std::vector<std::string> other_choices;
  bool log_shown = false;
  std::vector<std::string> log_lines;  // the Log window's text

  // What happened.
  std::vector<std::string> log;
  std::vector<BoxRequest> boxes;
  std::vector<std::string> dialog_starts;
  std::vector<FastWriterForm> fast_forms;  // each show of the "Fast and verified" dialog
  int ended = 0;

  // The user's answers.
  std::optional<std::string> choice;              // the open dialog's
  std::optional<FastWriterAnswer> fast_answer;    // the "Fast and verified" dialog's (nullopt: Cancel)
  std::function<void()> on_dialog;                // while the open dialog is open
  std::function<void(const BoxRequest&)> on_box;  // while a box is open

 private:
  std::deque<std::function<void()>> queued;
};

}  // namespace zq::app::testing
