#include "app/main_window.h"

#include <QAction>
#include <QCloseEvent>
#include <QCoreApplication>
#include <QFileDialog>
#include <QMenu>
#include <QMenuBar>
#include <QWidget>

#include "app/form_look.h"
#include "app/modal_boxes.h"
#include "app/open_dialog.h"
#include "app/port_dialog.h"
#include "app/qt_text.h"
#include "app/settings/settings.h"
#include "app/core/shared_state.h"
#include "app/core/texts.h"

namespace zq::app {

namespace {
const QRect kOuterRect(449, 157, 228, 117);
}

TVEVUROD::TVEVUROD(const AppServices& services, Forms& forms)
    : m_services(services), m_forms(forms), m_boxes(services.boxes) {
  setObjectName(QStringLiteral("VEVUROD"));
  setWindowTitle(QString::fromUtf8(texts::kMainCaption));
  setWindowIcon(ApplicationIcon());
  setFont(FormFont());
  // The window has no controls but the menu bar; the client area is an empty panel.
  setCentralWidget(new QWidget(this));

  MainMenu1 = menuBar();
  MainMenu1->setObjectName(QStringLiteral("MainMenu1"));
  // Menus use the system's menu font, and the pointer stays normal over the menu bar.
  MainMenu1->setFont(QFont());
  MainMenu1->setCursor(Qt::ArrowCursor);
  // Each item is named as its component, so that it can be found by name.
  const auto named = [](auto* item, const char* name) {
    item->setObjectName(QString::fromUtf8(name));
    return item;
  };
  File1 = named(MainMenu1->addMenu(QString::fromUtf8(texts::kFileMenu)), "File1");
  Send = named(File1->addAction(QString::fromUtf8(texts::kSendItem)), "Send");
  Quit = named(File1->addAction(QString::fromUtf8(texts::kQuitItem)), "Quit");
  Settings1 = named(MainMenu1->addMenu(QString::fromUtf8(texts::kSettingsMenu)), "Settings1");
  Port = named(Settings1->addAction(QString::fromUtf8(texts::kPortItem)), "Port");
  // About is a command on the menu bar itself, without a submenu.
  About = named(MainMenu1->addAction(QString::fromUtf8(texts::kAboutItem)), "About");

  OpenDialog1 = new QFileDialog(this);
  OpenDialog1->setObjectName(QStringLiteral("OpenDialog1"));
  ConfigureOpenDialog(*OpenDialog1);

  connect(About, &QAction::triggered, this, &TVEVUROD::AboutClick);
  connect(Quit, &QAction::triggered, this, &TVEVUROD::QuitClick);
  connect(Send, &QAction::triggered, this, &TVEVUROD::SendClick);
  connect(Port, &QAction::triggered, this, &TVEVUROD::PortClick);

  PlaceByOuterRect(*this, kOuterRect);
  FormLoad();
}

void TVEVUROD::FormLoad() {
  if (m_services.fill_loader_image) m_services.fill_loader_image();
  SharedState& state = *m_services.state;
  if (auto failure = ReadSettings(m_services.registry, state.port_name, state.last_file_name)) {
    ShowSettingsFailure(*failure);
  }
}

bool TVEVUROD::FormUnload() {
  const SharedState& state = *m_services.state;
  if (auto failure = WriteSettings(m_services.registry, state.port_name, state.last_file_name)) {
    ShowSettingsFailure(*failure);
    return false;
  }
  return true;
}

void TVEVUROD::ShowSettingsFailure(const std::string& text) {
  // The application's title, set at start-up before any window is made, is the caption.
  m_boxes.Show(
      {BoxRequest::Kind::kError, FromQString(QCoreApplication::applicationName()), text});
}

void TVEVUROD::closeEvent(QCloseEvent* event) {
  if (!FormUnload()) {
    event->ignore();
    return;
  }
  event->accept();
  if (m_run_in_progress) {
    // The settings are written now; the run goes on to its end without waiting for the user at any
    // box, and the program ends when it is over (EndAfterRun).
    m_end_after_run = true;
    m_written_port_name = m_services.state->port_name;
    m_written_last_file_name = m_services.state->last_file_name;
    m_boxes.DismissFromNowOn();
    return;
  }
  EndProgram();
}

void TVEVUROD::EndProgram() {
  if (m_services.end_program) {
    m_services.end_program();
  } else {
    QCoreApplication::quit();
  }
}

void TVEVUROD::showEvent(QShowEvent* event) {
  QMainWindow::showEvent(event);
  if (!m_placed) {
    m_placed = true;
    PlaceByOuterRect(*this, kOuterRect);
  }
}

void TVEVUROD::AboutClick() {
  m_boxes.Show({BoxRequest::Kind::kInformation,
                          FromQString(QCoreApplication::applicationName()), texts::kAboutText});
}

void TVEVUROD::QuitClick() { close(); }

void TVEVUROD::PortClick() {
  if (m_forms.Fm_SelPort != nullptr) m_forms.Fm_SelPort->ShowForm();
}

std::optional<std::string> TVEVUROD::ChooseFile(const std::string& start_name) {
  if (m_services.open_dialog) return m_services.open_dialog(this, start_name);
  return RunOpenDialog(*OpenDialog1, start_name);
}

void TVEVUROD::SetWaitCursor(bool waiting) {
  if (waiting) {
    centralWidget()->setCursor(Qt::WaitCursor);
  } else {
    centralWidget()->unsetCursor();
  }
}

}  // namespace zq::app
