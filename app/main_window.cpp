/*
 * Builds the main window's menu bar and passes its commands on to the core, which holds the rules
 * behind them. The constructor makes the menu items and the open dialog, then connects each item
 * to a one-line method that calls the core. A close request also goes to the core, whose answer
 * decides whether the window closes. The file dialog and the wait cursor are handled here, on the
 * window's own widgets.
 */
#include "app/main_window.h"

#include <QAction>
#include <QCloseEvent>
#include <QFileDialog>
#include <QKeySequence>
#include <QMenu>
#include <QMenuBar>
#include <QWidget>

#include "app/core/texts.h"
#include "app/core/writer_core.h"
#include "app/form_look.h"
#include "app/open_dialog.h"

namespace zq::app {

namespace {
// Left, top, width and height of the frame: its lower edge is at 157 + 117 = 274, above the Log
// window's top at 300.
const QRect kOuterRect(449, 157, 228, 117);
}

// Only a reference to the core is kept, so the core must outlive the window.
TVEVUROD::TVEVUROD(WriterCore& core) : m_core(core) {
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
    // Returns the item with its own type, so one helper serves both menus and actions.
    item->setObjectName(QString::fromUtf8(name));
    return item;
  };
  File1 = named(MainMenu1->addMenu(QString::fromUtf8(texts::kFileMenu)), "File1");
  Send = named(File1->addAction(QString::fromUtf8(texts::kSendItem)), "Send");
  SendAgain = named(File1->addAction(QString::fromUtf8(texts::kSendAgainItem)), "SendAgain");
  SendAgain->setShortcut(QKeySequence(QString::fromUtf8(texts::kSendAgainKey)));
  Quit = named(File1->addAction(QString::fromUtf8(texts::kQuitItem)), "Quit");
  Settings1 = named(MainMenu1->addMenu(QString::fromUtf8(texts::kSettingsMenu)), "Settings1");
  Port = named(Settings1->addAction(QString::fromUtf8(texts::kPortItem)), "Port");
  FastWriter = named(Settings1->addAction(QString::fromUtf8(texts::kFastWriterItem)), "FastWriter");
  Log = named(Settings1->addAction(QString::fromUtf8(texts::kLogItem)), "Log");
  // About is a command on the menu bar itself, without a submenu.
  About = named(MainMenu1->addAction(QString::fromUtf8(texts::kAboutItem)), "About");

  // Made and configured once; every ChooseFile call runs this same dialog, which the window owns
  // as its parent.
  OpenDialog1 = new QFileDialog(this);
  OpenDialog1->setObjectName(QStringLiteral("OpenDialog1"));
  ConfigureOpenDialog(*OpenDialog1);

  connect(About, &QAction::triggered, this, &TVEVUROD::AboutClick);
  connect(Quit, &QAction::triggered, this, &TVEVUROD::QuitClick);
  connect(Send, &QAction::triggered, this, &TVEVUROD::SendClick);
  connect(SendAgain, &QAction::triggered, this, &TVEVUROD::SendAgainClick);
  connect(Port, &QAction::triggered, this, &TVEVUROD::PortClick);
  connect(FastWriter, &QAction::triggered, this, &TVEVUROD::FastWriterClick);
  connect(Log, &QAction::triggered, this, &TVEVUROD::LogClick);

  KeepOuterRect(*this, kOuterRect);
}

// Qt calls this for the user's close button and for close() in code alike.
void TVEVUROD::closeEvent(QCloseEvent* event) {
  if (m_core.MainWindowClosing()) {
    event->accept();
  } else {
    // An ignored close event leaves the window open.
    event->ignore();
  }
}

void TVEVUROD::AboutClick() { m_core.AboutClick(); }

void TVEVUROD::QuitClick() { m_core.QuitClick(); }

void TVEVUROD::SendClick() { m_core.SendClick(); }

void TVEVUROD::SendAgainClick() { m_core.SendAgainClick(); }

void TVEVUROD::PortClick() { m_core.PortClick(); }

void TVEVUROD::FastWriterClick() { m_core.FastWriterClick(); }

void TVEVUROD::LogClick() { m_core.LogClick(); }

// Blocks until the dialog is closed; nullopt means that no file was chosen.
std::optional<std::string> TVEVUROD::ChooseFile(const std::string& start_name) {
  return RunOpenDialog(*OpenDialog1, start_name);
}

void TVEVUROD::SetWaitCursor(bool waiting) {
  if (waiting) {
    // Set on the central widget alone, so the menu bar keeps its arrow.
    centralWidget()->setCursor(Qt::WaitCursor);
  } else {
    // Calls don't nest: one false ends the wait cursor, however many true calls came before.
    centralWidget()->unsetCursor();
  }
}

}  // namespace zq::app
