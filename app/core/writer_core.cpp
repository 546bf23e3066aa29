#include "app/core/writer_core.h"

#include <utility>

#include "app/core/texts.h"
#include "app/settings/settings.h"
#include "image/image_load.h"

namespace zq::app {

WriterCore::WriterCore(SharedState& state, WriterView& view, CoreServices services)
    : m_state(state),
      m_view(view),
      m_services(WithDefaults(std::move(services))),
      m_ports(state, view, m_services.list_ports),
      m_log(m_services.clock, [this] { m_view.SetLogText(m_log.Lines()); }) {}

void WriterCore::StartUp() {
  // The title first: it is the caption of the boxes that the settings read may show.
  m_view.SetApplicationTitle(texts::kApplicationTitle);
  // The main window's creation reads the settings, before the other windows exist and before any
  // window is shown.
  m_view.CreateMainWindow();
  FormLoad();
  m_view.CreatePortDialog();
  m_view.CreateProgressWindow();
}

int WriterCore::Run() {
  m_view.ShowMainWindow();
  return m_view.RunMessageLoop();
}

void WriterCore::FormLoad() {
  m_services.fill_loader_image();
  if (auto failure = ReadSettings(m_services.registry, m_state.port_name, m_state.last_file_name)) {
    ShowSettingsFailure(*failure);
  }
}

std::optional<std::string> WriterCore::FormUnload() {
  return WriteSettings(m_services.registry, m_state.port_name, m_state.last_file_name);
}

void WriterCore::ShowBox(BoxRequest box) {
  if (!m_ending) m_view.ShowBox(box);
}

void WriterCore::ShowSettingsFailure(const std::string& text) {
  ShowBox({BoxRequest::Kind::kError, texts::kApplicationTitle, text});
}

void WriterCore::OpenedWith(const std::string& file) {
  // As the open dialog returns a chosen file: a full path.
  if (!file.empty()) m_state.last_file_name = image::AbsolutePathForRules(file);
}

void WriterCore::QuitClick() { m_view.CloseMainWindow(); }

bool WriterCore::MainWindowClosing() {
  if (auto failure = FormUnload()) {
    ShowSettingsFailure(*failure);
    return false;
  }
  if (!m_run_in_progress) {
    m_view.EndMessageLoop();
    return true;
  }
  // The settings are written now; the run goes on to its end without waiting for the user at any
  // box, and the program ends when it is over (EndAfterRun).
  m_ending = true;
  m_written_port_name = m_state.port_name;
  m_written_last_file_name = m_state.last_file_name;
  return true;
}

void WriterCore::EndAfterRun() {
  // The run may have set the last file name, or a port chosen in the still open port dialog, since
  // the settings were written at the close. Such a change is written too, so that it is not lost. A
  // failure here has no box to show any more: the program ends in any case.
  if (m_state.port_name != m_written_port_name || m_state.last_file_name != m_written_last_file_name) {
    FormUnload();
  }
  m_view.EndMessageLoop();
}

void WriterCore::AboutClick() {
  // Its modal box would hold the run's message pump for as long as it is open, and the writer
  // program on the board gives up waiting for the next block: disabled during a run, and a call
  // that arrives anyway is ignored.
  if (m_run_in_progress) return;
  ShowBox({BoxRequest::Kind::kInformation, texts::kApplicationTitle, texts::kAboutText});
}

void WriterCore::PortClick() { ShowPortDialog(); }

void WriterCore::LogClick() { m_view.ShowLogWindow(m_log.Lines()); }

void WriterCore::FastWriterClick() {
  if (m_run_in_progress) return;
  const FastWriterForm form = FormFor(ReadFastWriter(m_services.registry));
  const std::optional<FastWriterAnswer> answer = m_view.RunFastWriterDialog(form);
  if (!answer) return;
  const std::optional<FastWriterChoice> choice = ChoiceFrom(form, *answer);
  if (!choice) return;
  if (auto failure = WriteFastWriter(m_services.registry, *choice)) ShowSettingsFailure(*failure);
}

void WriterCore::ShowPortDialog() {
  m_ports.PrepareShow();
  m_view.ShowPortDialog();
}

void WriterCore::PortDialogActivated() { m_ports.Activated(); }
void WriterCore::PortItemClicked(int index) { m_ports.ItemClicked(index); }
void WriterCore::OtherPortEdited(const std::string& text) { m_ports.OtherEdited(text); }
void WriterCore::OtherPortPicked(int index) { m_ports.OtherPicked(index); }
void WriterCore::OtherPortListOpening() { m_ports.OtherListOpening(); }
int WriterCore::PortItemArrowKey(int from, int step) { return m_ports.ArrowKey(from, step); }
void WriterCore::PortOkClick() { m_ports.Ok(); }
void WriterCore::PortCancelClick() { m_ports.Cancel(); }

void WriterCore::ProgressCancelClick() {
  // The run sees the flag after its next message pump; the window does not wait for it.
  m_state.cancel_flag = 1;
  m_view.HideProgress();
}

}  // namespace zq::app
