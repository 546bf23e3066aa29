/*
 * Carries out the core's requests with Qt widgets. The constructor fills in the services the
 * caller left out, then makes the core and starts it, and the core calls back here to create the
 * windows. State, message boxes, the file dialog and the way the program ends go through
 * m_services, so a caller can replace each of them. The main window must be made first, because
 * the other windows get it as their parent.
 */
#include "app/fast_dialog.h"
#include "app/writer_app.h"

#include <QApplication>
#include <QSettings>

#include "app/form_look.h"
#include "app/log_window.h"
#include "app/main_window.h"
#include "app/open_dialog.h"
#include "app/port_dialog.h"
#include "app/progress_window.h"
#include "app/qt_text.h"

namespace zq::app {

namespace {

// Qt's own widgets (the file dialog) keep their state in a per-user configuration file of Qt's. The
// program keeps nothing beyond its settings file, so that store is pointed at a place where no file
// can be read or written.
void KeepNoToolkitConfiguration() {
  // A device file cannot act as a directory, so a path below it can be neither opened nor created.
  // setPath affects only QSettings objects made afterwards, so this has to run before any widget
  // creates one.
  const QString nowhere = QStringLiteral("/dev/null");
  for (const QSettings::Format format : {QSettings::NativeFormat, QSettings::IniFormat}) {
    QSettings::setPath(format, QSettings::UserScope, nowhere);
    QSettings::setPath(format, QSettings::SystemScope, nowhere);
  }
}

}  // namespace

// Leaves end_program and open_dialog unset; the WriterApplication constructor supplies them. State
// and boxes are only pointed to, so they must outlive the application object.
AppServices ProgramServices(SharedState& state, ModalBoxes& boxes) {
  AppServices services;
  services.state = &state;
  services.boxes = &boxes;
  return services;
}

WriterApplication::WriterApplication(AppServices services) : m_services(std::move(services)) {
  // The program's own services where none were given.
  if (m_services.state == nullptr) m_services.state = &m_own_state;
  if (m_services.boxes == nullptr) m_services.boxes = &m_own_boxes;
  if (!m_services.end_program) m_services.end_program = [] { QCoreApplication::quit(); };
  if (!m_services.open_dialog) {
    // m_main is still null here; it is looked up only when the dialog opens, by which time the
    // main window must exist.
    m_services.open_dialog = [this](QWidget*, const std::string& start_name) {
      return RunOpenDialog(*m_main->OpenDialog1, start_name);
    };
  }
  KeepNoToolkitConfiguration();
  // Stored in m_core before StartUp runs, because CreateMainWindow, called back from there,
  // dereferences m_core.
  m_core = std::make_unique<WriterCore>(*m_services.state, *this, m_services);
  m_core->StartUp();
}

// Members are destroyed in reverse order of declaration: the core first, then the main window with
// its children. Window destructors must therefore not call the core.
WriterApplication::~WriterApplication() = default;

int WriterApplication::Run() { return m_core->Run(); }

void WriterApplication::SetApplicationTitle(const std::string& title) {
  QApplication::setApplicationName(ToQString(title));
  QApplication::setWindowIcon(ApplicationIcon());
  // The program ends when the main window closes, not when its last window happens to be hidden.
  QApplication::setQuitOnLastWindowClosed(false);
}

void WriterApplication::CreateMainWindow() {
  m_main = std::make_unique<TVEVUROD>(*m_core);
  m_forms.VEVUROD = m_main.get();
}

// The parent deletes this window, so the pointer in m_forms does not own it and must not be
// deleted.
void WriterApplication::CreatePortDialog() { m_forms.Fm_SelPort = new TFm_SelPort(*m_core, m_main.get()); }

void WriterApplication::CreateProgressWindow() { m_forms.Form2 = new TForm2(*m_core, m_main.get()); }

void WriterApplication::ShowMainWindow() { m_main->show(); }

int WriterApplication::RunMessageLoop() { return QApplication::exec(); }

void WriterApplication::EndMessageLoop() { m_services.end_program(); }

void WriterApplication::CloseMainWindow() { m_main->close(); }

void WriterApplication::ShowBox(const BoxRequest& box) { m_services.boxes->Show(box); }

std::optional<std::string> WriterApplication::ChooseFile(const std::string& start_name) {
  return m_services.open_dialog(m_main.get(), start_name);
}

void WriterApplication::SetWaitCursor(bool waiting) { m_main->SetWaitCursor(waiting); }

void WriterApplication::EnableIdleCommands(bool enabled) {
  m_main->Send->setEnabled(enabled);
  m_main->SendAgain->setEnabled(enabled);
  m_main->FastWriter->setEnabled(enabled);
  m_main->About->setEnabled(enabled);
}

// AllEvents includes user input, so a click can run a handler before this returns.
void WriterApplication::ProcessMessages() { QApplication::processEvents(QEventLoop::AllEvents); }

void WriterApplication::ShowPortDialog() { ShowAndBringToFront(*m_forms.Fm_SelPort); }

void WriterApplication::HidePortDialog() { m_forms.Fm_SelPort->hide(); }

void WriterApplication::SelectPortItem(int index) { m_forms.Fm_SelPort->SetItemIndex(index); }

void WriterApplication::SetOtherPort(const std::string& text, const std::vector<std::string>& choices) {
  m_forms.Fm_SelPort->SetOtherPort(text, choices);
}

void WriterApplication::SetOtherPortText(const std::string& text) { m_forms.Fm_SelPort->SetOtherPortText(text); }

std::optional<FastWriterAnswer> WriterApplication::RunFastWriterDialog(const FastWriterForm& form) {
  // Qualified because the plain name would find this member, which takes one argument, and not the
  // free function.
  return zq::app::RunFastWriterDialog(m_main.get(), form);
}

void WriterApplication::ShowLogWindow(const std::vector<std::string>& lines) {
  // Made at the first show and then reused; until then SetLogText has no window to fill and drops
  // its lines.
  if (m_forms.Fm_Log == nullptr) m_forms.Fm_Log = new TFm_Log(m_main.get());
  m_forms.Fm_Log->SetLines(lines);
  ShowAndBringToFront(*m_forms.Fm_Log);
}

void WriterApplication::SetLogText(const std::vector<std::string>& lines) {
  if (m_forms.Fm_Log != nullptr) m_forms.Fm_Log->SetLines(lines);
}

void WriterApplication::SetProgressText(const std::string& text) { m_forms.Form2->SetLabelText(text); }

void WriterApplication::ShowProgress() { m_forms.Form2->ShowForm(); }

void WriterApplication::HideProgress() { m_forms.Form2->hide(); }

}  // namespace zq::app
