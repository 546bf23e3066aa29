// File > Send: one programming run. The user chooses the file, it is loaded into the image buffer,
// the port is opened and set up, and the three phases run in order: boot handshake, loader transfer,
// flash contents transfer. Each phase shows its own message and closes the port when it fails; the
// run then only stops. The run shows the file and port messages, the completion box, the progress
// window between the phases and the main window's wait cursor.
//
// Everything runs on the user-interface thread. Window messages are handled only where the S-record
// load and the two transfers run the message pump, and inside the modal dialog and boxes.

#include <QCoreApplication>
#include <QAction>
#include <cstdint>
#include <optional>
#include <string>

#include "app/main_window.h"
#include "app/port_dialog.h"
#include "app/progress_window.h"
#include "app/qt_text.h"
#include "app/shared_state.h"
#include "app/texts.h"
#include "app/window_run_ui.h"
#include "image/binary_load.h"
#include "image/image_buffer.h"
#include "image/srecord_load.h"
#include "link/phases.h"
#include "link/port.h"

namespace zq::app {
namespace {

// The S-record load pumps after each line and also between pieces of the file, so that the windows
// stay live even inside a line that never ends. A Cancel there does not stop the load: the flag is
// cleared again before the loader transfer.
image::LoadOptions SRecordLoadOptions(WindowRunUi& ui) {
  image::LoadOptions options;
  options.pump = [&ui] { ui.ProcessMessages(); };
  options.keep_going = [&ui] {
    ui.ProcessMessages();
    return true;
  };
  return options;
}

}  // namespace

void TVEVUROD::SendClick() {
  // A run owns the image buffer, the port, the cancel flag and the progress window until it ends,
  // and the menu stays usable while the load and the transfers pump messages. So a second run must
  // not begin while one is in progress: File > Send is disabled for the duration of a run, and a
  // call that arrives anyway is ignored.
  if (m_run_in_progress) return;
  m_run_in_progress = true;
  Send->setEnabled(false);
  RunSend();
  Send->setEnabled(true);
  m_run_in_progress = false;
  if (m_end_after_run) EndAfterRun();
}

void TVEVUROD::RunSend() {
  SharedState& state = *m_services.state;
  // Closed without a choice: nothing has changed and nothing is shown.
  const std::optional<std::string> chosen = ChooseFile(state.last_file_name);
  if (!chosen) return;
  m_chosen_file_name = *chosen;
  LoadAndTransfer();
  // Every path after the choice of a file ends here.
  SetWaitCursor(false);
  m_forms.Form2->hide();
}

void TVEVUROD::LoadAndTransfer() {
  SharedState& state = *m_services.state;
  TForm2& progress = *m_forms.Form2;
  WindowRunUi ui(state, m_boxes, progress);

  SetWaitCursor(true);
  progress.SetLabelText(texts::kReading + m_chosen_file_name);
  // A Cancel during the load hides the window but does not stop the run: the flag is cleared again
  // before the loader transfer, the only phase that looks at it next.
  state.cancel_flag = 0;
  progress.ShowForm();
  // ".BIN" anywhere in the upper-cased path, folders included, picks the raw binary load.
  const std::int32_t image_length =
      image::IsBinaryFileName(m_chosen_file_name)
          ? image::LoadBinaryFile(m_chosen_file_name, ui)
          : image::LoadSRecordFile(m_chosen_file_name, SRecordLoadOptions(ui));
  progress.hide();
  SetWaitCursor(false);
  if (image_length < 0) {
    ui.ShowError(texts::kErrorReading + m_chosen_file_name);
    return;
  }
  const std::int32_t send_length = image::SendLength(image_length);
  // The file has been read: it is the last file from now on, whatever the rest of the run does.
  state.last_file_name = m_chosen_file_name;

  const link::PortHandle port = m_services.port_opener ? link::OpenPort(state.port_name, m_services.port_opener)
                                                       : link::OpenPort(state.port_name);
  if (port == link::kInvalidPort) {
    ui.ShowError(texts::kErrorOpening + state.port_name);
    // Let the user choose another port for the next run (not when the program is about to end).
    if (!m_end_after_run) m_forms.Fm_SelPort->ShowForm();
    return;
  }
  // From here on the port belongs to the phases: the one that fails closes it.
  link::SetupPort(port);
  SetWaitCursor(true);
  if (link::BootHandshake(port, ui) < 0) return;

  state.cancel_flag = 0;
  progress.SetLabelText(texts::kSendingLoader);
  progress.ShowForm();
  if (link::SendLoader(port, ui) < 0) return;

  progress.SetLabelText(texts::kSendingContents);
  if (link::SendContents(port, send_length, ui) < 0) return;

  progress.hide();
  m_boxes.Show({BoxRequest::Kind::kInformation, FromQString(QCoreApplication::applicationName()),
                texts::kCompleted});
  link::ClosePort(port);
}

void TVEVUROD::EndAfterRun() {
  // The settings were written when the main window closed; the run may have set the last file name,
  // or a port chosen in the still open port dialog, since then. Such a change is written too, so it
  // is not lost. A failure here has no box to show any more: the program ends in any case.
  const SharedState& state = *m_services.state;
  if (state.port_name != m_written_port_name || state.last_file_name != m_written_last_file_name) {
    FormUnload();
  }
  EndProgram();
}

}  // namespace zq::app
