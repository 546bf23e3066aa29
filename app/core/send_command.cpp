// File > Send: one programming run (File > Send Again: the same with the last file, without the open
// dialog). The user chooses the file, it is loaded into the image buffer,
// and a link::Run opens and sets up the port and runs its steps in order: boot handshake, loader
// transfer, flash contents transfer. A step that fails has its message shown and the port closed;
// the run then only stops. The program shows the file messages, the run's failure, the completion
// box, the progress window's texts between and during the steps and the main window's wait cursor.
//
// Everything runs on the user-interface thread. Window messages are handled only where the record
// loads (S-records, Intel HEX) and the two transfers run the message pump, and inside the modal
// dialog and boxes.

#include <cstdint>
#include <optional>
#include <string>

#include "app/core/fast_writer.h"
#include "app/core/texts.h"
#include "app/core/writer_core.h"
#include "image/image_buffer.h"
#include "image/image_load.h"
#include "link/run.h"
#include "link/step_info.h"

namespace zq::app {
namespace {

// The record loads pump after each line and also between pieces of the file, so that the windows
// stay live even inside a line that never ends. A Cancel there does not stop the load: the flag is
// cleared again before the loader transfer. The binary load reads the file at once and pumps not.
template <typename Ui>
image::LoadOptions LoadOptionsFor(Ui& ui, image::LoadReport& report) {
  image::LoadOptions options;
  options.report = &report;
  options.pump = [&ui] { ui.ProcessMessages(); };
  options.keep_going = [&ui] {
    ui.ProcessMessages();
    return true;
  };
  return options;
}

}  // namespace

// What the load and the run see of the program: its boxes, the view's pump and progress window, and
// the shared cancel flag. The run's steps and percentages become the progress window's texts.
class WriterCore::RunUi final : public link::RunObserver, public image::ErrorBox {
 public:
  explicit RunUi(WriterCore& core) : m_core(core) {}
  // A note about the port's USB adapter (its latency timer), for the run's last box.
  std::optional<std::string> adapter_hint;
  void ShowError(const std::string& text) override {
    m_core.ShowBox({BoxRequest::Kind::kError, texts::kErrorCaption, text});
  }
  void ProcessMessages() override { m_core.m_view.ProcessMessages(); }
  bool CancelRequested() override { return m_core.m_state.cancel_flag == 1; }

  void StepBegun(link::Step step, const link::StepPlan& plan) override {
    m_core.m_log.StepBegun(step, plan);
    const link::StepInfo& info = link::InfoOf(step);
    // The port is open and set up: the hourglass from the first step on the line to the run's end.
    if (&info == &link::Steps().front()) m_core.m_view.SetWaitCursor(true);
    // A Cancel during the load or the handshake does not stop the loader transfer.
    if (info.first_transfer) m_core.m_state.cancel_flag = 0;
    if (info.transfer && !info.begin_text.empty()) m_core.m_view.SetProgressText(std::string(info.begin_text));
    if (info.first_transfer) m_core.m_view.ShowProgress();
  }
  void Progress(link::Step /*step*/, int percent) override {
    m_core.m_view.SetProgressText(texts::ContentsProgress(percent));
    if (percent == 0) m_core.m_view.ShowProgress();
  }
  void StepEnded(link::Step step, link::StepResult result) override { m_core.m_log.StepEnded(step, result); }
  void RateChanged(int rate, double /*board_rate*/) override { m_core.m_log.RateChanged(rate); }
  void Verified() override { m_core.m_log.Verified(); }
  void Failed(const link::RunError& error) override {
    m_core.m_log.StepFailed(error.step);
    // A cancelled transfer's window goes before its box.
    if (error.outcome.result == link::StepResult::kCanceled) m_core.m_view.HideProgress();
    // A slow adapter matters most to a run that times out or takes long: once the port is open, its
    // note goes on a line of its own below the step's message.
    std::string text = error.outcome.message;
    if (error.step != link::Step::kOpen && adapter_hint) text += texts::kBoxLineBreak + *adapter_hint;
    ShowError(text);
  }

 private:
  WriterCore& m_core;
};

void WriterCore::SendClick() { Send(true); }

void WriterCore::SendAgainClick() { Send(m_state.last_file_name.empty()); }

void WriterCore::Send(bool ask_for_file) {
  // A run owns the image buffer, the port, the cancel flag and the progress window until it ends,
  // and the menu stays usable while the load and the transfers pump messages. So a second run must
  // not begin while one is in progress: Send is disabled for the duration of a run, and a call that
  // arrives anyway is ignored.
  if (m_run_in_progress) return;
  m_run_in_progress = true;
  m_view.EnableIdleCommands(false);
  RunSend(ask_for_file);
  m_view.EnableIdleCommands(true);
  m_run_in_progress = false;
  if (m_ending) EndAfterRun();
}

void WriterCore::RunSend(bool ask_for_file) {
  // Closed without a choice: nothing has changed and nothing is shown.
  const std::optional<std::string> chosen =
      ask_for_file ? m_view.ChooseFile(m_state.last_file_name) : std::optional<std::string>(m_state.last_file_name);
  if (!chosen) return;
  m_chosen_file_name = *chosen;
  m_log.FileChosen(m_chosen_file_name);
  RunUi ui(*this);
  LoadAndTransfer(ui);
  // Every path after the choice of a file ends here.
  m_view.SetWaitCursor(false);
  m_view.HideProgress();
}

void WriterCore::LoadAndTransfer(RunUi& ui) {
  m_view.SetWaitCursor(true);
  m_view.SetProgressText(texts::kReading + m_chosen_file_name);
  // A Cancel during the load hides the window but does not stop the run: the flag is cleared again
  // before the loader transfer, the only phase that looks at it next.
  m_state.cancel_flag = 0;
  m_view.ShowProgress();
  // The file name picks the load by the format table: ".hex" or ".ihx" at the end: Intel HEX; ".BIN"
  // anywhere in the upper-cased path, folders included: raw binary; otherwise S-records.
  image::LoadReport report;
  const image::LoadedImage loaded =
      image::LoadImageFile(m_chosen_file_name, image::ImageFormat::kAuto, ui, LoadOptionsFor(ui, report));
  const std::int32_t image_length = loaded.length;
  m_view.HideProgress();
  m_view.SetWaitCursor(false);
  if (image_length < 0) {
    const std::string message = texts::kErrorReading + m_chosen_file_name;
    m_log.Ended(message, image::LoadProblemText(report, loaded.format), std::nullopt);
    ui.ShowError(message);
    return;
  }
  const std::int32_t send_length = image::SendLength(image_length);
  m_log.Loaded(loaded.format, image_length, send_length);
  // The file has been read: it is the last file from now on, whatever the rest of the run does.
  m_state.last_file_name = m_chosen_file_name;

  // The fast writer: the extended writer program at the chosen rate, and the verify.
  const FastWriterChoice fast = ReadFastWriter(m_services.registry);
  const link::RunOptions options = fast.enabled ? link::RunOptions{fast.bit_rate, true} : link::RunOptions{};
  ui.adapter_hint = m_services.adapter_hint(m_state.port_name);
  m_log.Planned(m_state.port_name, options);
  link::Run run(ui, image::ImageBuffer(), send_length, options);
  const link::RunError last = run.Execute(m_state.port_name, m_services.port_opener);
  if (!last.outcome.ok()) {
    const bool opened = last.step != link::Step::kOpen;
    m_log.Ended(last.outcome.message, StepFailureReason(last), opened ? ui.adapter_hint : std::nullopt);
  }
  if (last.step == link::Step::kOpen && !last.outcome.ok()) {
    // Let the user choose another port for the next run (not when the program is about to end).
    if (!m_ending) ShowPortDialog();
    return;
  }
  // A step that failed has shown its box and the run has closed the port.
  if (!last.outcome.ok()) return;

  m_view.HideProgress();
  // A USB adapter that slowed the run down gets its note on a line of its own below the text.
  std::string completed = texts::kCompleted;
  if (ui.adapter_hint) completed += texts::kBoxLineBreak + *ui.adapter_hint;
  m_log.Ended(texts::kCompleted, {}, ui.adapter_hint);
  ShowBox({BoxRequest::Kind::kInformation, texts::kApplicationTitle, completed});
  run.Close();
}

}  // namespace zq::app
