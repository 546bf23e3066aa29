// The Qt program's windows on the offscreen platform: the windows the start-up makes, menu and
// layout, the port selection dialog and the progress window forwarding to the core, the About box,
// the close of the main window, the open dialog and the progress window during a pump.

#include <QAbstractButton>
#include <QApplication>
#include <QFileDialog>
#include <QGroupBox>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QPushButton>
#include <QRadioButton>
#include <QSettings>
#include <QTest>
#include <QAbstractItemView>
#include <QComboBox>
#include <QFontMetrics>
#include <QLineEdit>
#include <QTimer>
#include <QKeySequence>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "app/forms.h"
#include "app/main_window.h"
#include "app/modal_boxes.h"
#include "app/open_dialog.h"
#include "app/port_dialog.h"
#include "app/progress_window.h"
#include "app/settings/memory_registry.h"
#include "app/settings/registry.h"
#include "app/settings/settings.h"
#include "app/tests/qt_test_support.h"
#include "app/core/tests/fake_view.h"
#include "app/core/tests/logging_registry.h"
#include "app/core/shared_state.h"
#include "app/core/texts.h"
#include "app/core/writer_view.h"
#include "app/writer_app.h"

namespace zq::app {
namespace {

[[maybe_unused]] ::testing::Environment* const kQtEnvironment =
    ::testing::AddGlobalTestEnvironment(new testing::QtEnvironment);

using testing::RecordingBoxes;

const std::string kKey(KeyPathBelowRoot(kSettingsKeyPath));

using testing::LoggingRegistry;

// One program instance per test, with recorded boxes, settings in memory and a logged start-up.
class WindowsTest : public ::testing::Test {
 protected:
  void TearDown() override {
    m_writer.reset();
    QApplication::processEvents();
  }

  void Start() {
    AppServices services;
    services.state = &state;
    services.boxes = &boxes;
    services.registry = [this] { return std::make_unique<LoggingRegistry>(keys, log, refuse_writes); };
    services.list_ports = [this] { return ports; };
    services.fill_loader_image = [this] {
      log.push_back("fill loader image");
      // Nothing else of the program exists yet, and nothing is on the screen.
      for (QWidget* w : QApplication::topLevelWidgets()) {
        if (qobject_cast<TFm_SelPort*>(w) || qobject_cast<TForm2*>(w) || w->isVisible()) {
          log.push_back("too early: " + w->objectName().toStdString());
        }
      }
    };
    services.end_program = [this] { ++ended; };
    m_writer = std::make_unique<WriterApplication>(services);
  }
  void Store(const std::string& name, const RegValue& value) { (*keys)[kKey][name] = value; }
  const Forms& forms() const { return m_writer->forms(); }
  TVEVUROD& main() { return *forms().VEVUROD; }
  TFm_SelPort& port() { return *forms().Fm_SelPort; }
  TForm2& progress() { return *forms().Form2; }

  // Makes `w` the active window, as a click on it would.
  static void Activate(QWidget& w) {
    w.show();
    w.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&w));
  }

  SharedState state;
  RecordingBoxes boxes;
  std::shared_ptr<MemoryRegistry::Keys> keys = std::make_shared<MemoryRegistry::Keys>();
  std::vector<std::string> log;
  bool refuse_writes = false;
  std::vector<link::PortInfo> ports = {testing::Port("/dev/ttyS0"),
                                       testing::Port("/dev/ttyUSB0", "0403", "6001", "FTDI FT232R USB UART")};
  int ended = 0;
  std::unique_ptr<WriterApplication> m_writer;
};

TEST_F(WindowsTest, StartUpReadsSettingsBeforeTheOtherWindowsExist) {
  Store("Port", MakeTextValue("COM2"));
  Start();
  // No window but the main window existed, and none was shown, when the settings were read.
  EXPECT_EQ(log.front(), "fill loader image");
  EXPECT_EQ(std::count_if(log.begin(), log.end(), [](const std::string& l) { return l.rfind("too early", 0) == 0; }),
            0);
  EXPECT_EQ(state.port_name, "COM2");
  EXPECT_EQ(QApplication::applicationName(), "ZQ5826 Flash Writer");
  EXPECT_TRUE(boxes.shown.empty());

  ASSERT_NE(forms().Fm_SelPort, nullptr);
  ASSERT_NE(forms().Form2, nullptr);
  EXPECT_FALSE(main().isVisible());
  m_writer->ShowMainWindow();
  EXPECT_TRUE(main().isVisible());
  EXPECT_FALSE(port().isVisible());
  EXPECT_FALSE(progress().isVisible());
}

std::vector<std::string> Captions(const QList<QAction*>& actions) {
  std::vector<std::string> out;
  for (const QAction* a : actions) out.push_back(a->text().toStdString() + (a->menu() ? " >" : ""));
  return out;
}

TEST_F(WindowsTest, MenuHasFileSettingsAndAboutOnTheBar) {
  Start();
  EXPECT_EQ(main().windowTitle(), "RurorEravar");
  EXPECT_EQ(Captions(main().menuBar()->actions()), (std::vector<std::string>{"File >", "Settings >", "About"}));
  EXPECT_EQ(Captions(main().File1->actions()), (std::vector<std::string>{"Send", "Send Again", "Quit"}));
  EXPECT_EQ(main().SendAgain->shortcut(), QKeySequence(Qt::CTRL | Qt::Key_R));
  EXPECT_EQ(Captions(main().Settings1->actions()),
            (std::vector<std::string>{"Port", "Fast and verified...", "Log..."}));
  EXPECT_EQ(port().windowTitle(), "Select Com Port");
  EXPECT_EQ(progress().windowTitle(), "Flash Writer");
}

TEST_F(WindowsTest, IconsAreBuiltIntoTheProgram) {
  Start();
  // Resources of a static library are easily lost at link time; then every icon would be empty.
  EXPECT_EQ(main().windowIcon().availableSizes(), QList<QSize>{QSize(32, 32)});
  EXPECT_EQ(progress().windowIcon().availableSizes(), QList<QSize>{QSize(32, 32)});
  EXPECT_EQ(port().windowIcon().availableSizes(), (QList<QSize>{QSize(16, 16), QSize(32, 32)}));
  const QImage app = main().windowIcon().pixmap(32, 32).toImage();
  EXPECT_EQ(app.pixelColor(0, 0), QColor(0, 128, 0));    // green border
  EXPECT_EQ(app.pixelColor(3, 3), QColor(255, 255, 0));  // yellow square
}

TEST_F(WindowsTest, WindowsAndComponentsSitWhereTheyBelong) {
  Start();
  m_writer->ShowMainWindow();
  main().PortClick();
  progress().ShowForm();
  QApplication::processEvents();
  struct Place {
    QWidget* widget;
    QString caption;
    QRect rect;
  };
  // The offscreen platform has no window frames, so the outer rectangles are the windows' own.
  const Place places[] = {
      {&main(), "RurorEravar", {449, 157, 228, 117}},
      // Taller than the four items alone need, for "Other:" below them.
      {&port(), "Select Com Port", {500, 200, 194, 200}},
      {port().RadioGroup1, "Port", {16, 8, 65, 121}},
      {port().Button1, "OK", {104, 40, 65, 25}},
      {port().Button2, "Cancel", {104, 88, 65, 25}},
      {progress().Button1, "Cancel", {72, 48, 65, 25}},
  };
  for (const Place& p : places) {
    EXPECT_EQ(p.widget->frameGeometry(), p.rect) << p.caption.toStdString();
    const QString caption = p.widget->isWindow()                 ? p.widget->windowTitle()
                            : qobject_cast<QGroupBox*>(p.widget) ? qobject_cast<QGroupBox*>(p.widget)->title()
                                                                 : qobject_cast<QAbstractButton*>(p.widget)->text();
    EXPECT_EQ(caption, p.caption);
  }
  std::vector<std::string> items;
  for (auto* item : port().RadioGroup1->findChildren<QRadioButton*>()) {
    items.push_back(item->text().toStdString());
    EXPECT_FALSE(item->isChecked());
  }
  EXPECT_EQ(items, (std::vector<std::string>{"Com1", "Com2", "Com3", "Com4"}));
  // "Other:" and its field lie below the radio group, inside the dialog.
  EXPECT_EQ(port().OtherItem->text(), "Other:");
  EXPECT_GE(port().OtherItem->y(), port().RadioGroup1->geometry().bottom());
  EXPECT_TRUE(port().rect().contains(port().OtherPort->geometry()));
  EXPECT_TRUE(port().OtherPort->isEditable());
  // The progress window is placed by its outer corner and sized by its client area.
  EXPECT_EQ(progress().frameGeometry().topLeft(), QPoint(424, 180));
  EXPECT_EQ(progress().size(), QSize(220, 82));
  EXPECT_EQ(progress().Label1->pos(), QPoint(8, 24));
  // The progress window does not grow with a long text; the label runs past its edge.
  progress().SetLabelText("Reading /a/very/deep/folder/structure/with/many/levels/and/a/long/name.mot");
  EXPECT_EQ(progress().size(), QSize(220, 82));
  EXPECT_GT(progress().Label1->geometry().right(), progress().width());
  EXPECT_EQ(progress().minimumSize(), progress().maximumSize());
  EXPECT_EQ(port().font().pixelSize(), 12);
}

// The port selection dialog as the user drives it, with the mouse, the keyboard and the window
// system, reaching the core's rules (all of which app/core/tests/port_selection_test.cpp covers).
struct PortCase {
  const char* name;
  const char* port_name;  // before the dialog is opened
  const char* steps;      // o: open (Settings > Port), 1-4: click an item, d: arrow key down and
                          // u: up on the selected item, f: down on the first item,
                          // k: OK, c: Cancel, x: title bar close, m: click the main window,
                          // e: type "/dev/ttyACM0" into "Other:", p: pick the second port listed
  int checked;            // the item shown selected at the end (-1: none)
  int selected_index;
  const char* port_after;
};

void PrintTo(const PortCase& c, std::ostream* os) { *os << c.name; }

class PortDialogTest : public WindowsTest, public ::testing::WithParamInterface<PortCase> {};

TEST_P(PortDialogTest, FollowsTheSelectionRules) {
  const PortCase& c = GetParam();
  Store("Port", MakeTextValue(c.port_name));
  Start();
  m_writer->ShowMainWindow();
  for (const char* s = c.steps; *s != '\0'; ++s) {
    switch (*s) {
      case 'o':
        main().Port->trigger();
        ASSERT_TRUE(QTest::qWaitForWindowActive(&port()));
        break;
      case 'm':
        Activate(main());
        port().activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(&port()));
        break;
      case 'd': QTest::keyClick(port().findChildren<QRadioButton*>()[port().ItemIndex()], Qt::Key_Down); break;
      case 'u': QTest::keyClick(port().findChildren<QRadioButton*>()[port().ItemIndex()], Qt::Key_Up); break;
      case 'f': QTest::keyClick(port().RadioGroup1->findChildren<QRadioButton*>()[0], Qt::Key_Down); break;
      case 'k': QTest::mouseClick(port().Button1, Qt::LeftButton); break;
      case 'c': QTest::mouseClick(port().Button2, Qt::LeftButton); break;
      case 'x': port().close(); break;
      case 'e': QTest::keyClicks(port().OtherPort->lineEdit(), "/dev/ttyACM0"); break;
      case 'p':
        port().OtherPort->setCurrentIndex(1);
        emit port().OtherPort->activated(1);
        break;
      case '5':
        QTest::mouseClick(port().OtherItem, Qt::LeftButton, {}, QPoint(4, port().OtherItem->height() / 2));
        break;
      default: QTest::mouseClick(port().RadioGroup1->findChildren<QRadioButton*>()[*s - '1'], Qt::LeftButton); break;
    }
    QApplication::processEvents();
  }
  EXPECT_EQ(port().ItemIndex(), c.checked);
  EXPECT_EQ(state.selected_port_index, c.selected_index);
  EXPECT_EQ(state.port_name, c.port_after);
  const char last = c.steps[std::strlen(c.steps) - 1];
  EXPECT_EQ(port().isVisible(), last != 'k' && last != 'c' && last != 'x');
}

INSTANTIATE_TEST_SUITE_P(
    Rules, PortDialogTest,
    ::testing::Values(PortCase{"Com3Shown", "COM3", "o", 2, 2, "COM3"},
                      PortCase{"CancelledChoiceDiscardedOnReopen", "COM4", "o1cok", 3, 3, "COM4"},
                      PortCase{"ReturningFromMainShowsPortName", "COM1", "o2m", 0, 0, "COM1"},
                      PortCase{"KeyboardSelects", "COM1", "odk", 1, 1, "COM2"},
                      // The arrows select, also with nothing selected yet, and go round the group
                      // with "Other:" in it, as a Windows radio group does.
                      PortCase{"ArrowSelectsWithNothingSelected", "", "ofk", 1, 1, "COM2"},
                      PortCase{"ArrowUpFromCom1GoesRoundToOther", "COM1", "ou", 4, 4, "COM1"},
                      PortCase{"ArrowDownFromOtherGoesRoundToCom1", "COM3", "ouuudk", 0, 0, "COM1"},
                      PortCase{"CloseButtonOnlyHides", "COM2", "o3x", 2, 2, "COM2"},
                      PortCase{"OtherTypedName", "COM1", "oek", 4, 4, "/dev/ttyACM0"},
                      PortCase{"OtherPickedFromTheList", "COM1", "opk", 4, 4, "/dev/ttyUSB0"},
                      PortCase{"OtherClickedKeepsTheCurrentName", "/dev/pts/7", "o5k", 4, 4, "/dev/pts/7"},
                      PortCase{"StoredOtherNameCheckedAndKeptByOk", "/dev/pts/7", "ok", 4, 4, "/dev/pts/7"}),
    [](const auto& info) { return std::string(info.param.name); });

// "Other:" lists each port with its name, read again as the list opens; a pick shows and stores the
// bare port name.
TEST_F(WindowsTest, OtherListShowsThePortsWithTheirNames) {
  Start();
  m_writer->ShowMainWindow();
  main().Port->trigger();
  QComboBox& list = *port().OtherPort;
  ASSERT_EQ(list.count(), 2);
  EXPECT_EQ(list.itemText(1), "/dev/ttyUSB0 - FTDI FT232R USB UART (FTDI, 0403:6001)");
  // The list opens as wide as its longest entry.
  EXPECT_GE(list.view()->minimumWidth(), QFontMetrics(list.view()->font()).horizontalAdvance(list.itemText(1)));
  // An adapter plugged in meanwhile is there when the list opens.
  ports.push_back(testing::Port("/dev/ttyACM0", "2341", "0043", "Arduino Uno"));
  list.showPopup();
  QApplication::processEvents();
  list.hidePopup();
  ASSERT_EQ(list.count(), 3);
  EXPECT_EQ(list.itemText(2), "/dev/ttyACM0 - Arduino Uno (2341:0043)");
  list.setCurrentIndex(1);
  emit list.activated(1);
  EXPECT_EQ(list.currentText(), "/dev/ttyUSB0");
  EXPECT_EQ(port().ItemIndex(), 4);
  QTest::mouseClick(port().Button1, Qt::LeftButton);
  EXPECT_EQ(state.port_name, "/dev/ttyUSB0");
}

TEST_F(WindowsTest, ProgressCancelSetsTheFlagAndHides) {
  Start();
  progress().ShowForm();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&progress()));
  QTest::mouseClick(progress().Button1, Qt::LeftButton);
  EXPECT_EQ(state.cancel_flag, 1);
  EXPECT_FALSE(progress().isVisible());

  // The title bar's close button only hides it.
  state.cancel_flag = 0;
  progress().ShowForm();
  progress().close();
  EXPECT_EQ(state.cancel_flag, 0);
  EXPECT_FALSE(progress().isVisible());
}

TEST_F(WindowsTest, ProgressWindowStaysOnTopOnceActive) {
  Start();
  EXPECT_FALSE(progress().windowFlags().testFlag(Qt::WindowStaysOnTopHint));
  progress().ShowForm();
  ASSERT_TRUE(QTest::qWaitForWindowActive(&progress()));
  QApplication::processEvents();
  EXPECT_TRUE(progress().windowFlags().testFlag(Qt::WindowStaysOnTopHint));
  EXPECT_TRUE(progress().isVisible());
  EXPECT_EQ(progress().pos(), QPoint(424, 180));
  progress().hide();
  progress().ShowForm();
  QApplication::processEvents();
  EXPECT_TRUE(progress().windowFlags().testFlag(Qt::WindowStaysOnTopHint));
}

TEST_F(WindowsTest, AboutShowsVersionLineAndNotice) {
  Start();
  main().About->trigger();
  ASSERT_EQ(boxes.shown.size(), 1u);
  const BoxRequest& box = boxes.shown[0];
  EXPECT_EQ(box.kind, BoxRequest::Kind::kInformation);
  EXPECT_EQ(box.caption, "ZQ5826 Flash Writer");
  const std::string first = "ZQ5826 Flash memory writer Rev.1.11(4/02/2003)\r ";
  EXPECT_EQ(box.text.substr(0, first.size()), first);
  EXPECT_EQ(box.text.find_first_of("\r\n", first.size()), std::string::npos);

  const auto shown = MakeMessageBox(box);
  EXPECT_EQ(shown->icon(), QMessageBox::NoIcon);
  EXPECT_EQ(shown->windowTitle(), "ZQ5826 Flash Writer");
  EXPECT_EQ(shown->buttons().size(), 1);
  EXPECT_TRUE(shown->text().startsWith("ZQ5826 Flash memory writer Rev.1.11(4/02/2003)\n "));
  EXPECT_EQ(MakeMessageBox({BoxRequest::Kind::kError, "c", "t"})->icon(), QMessageBox::Critical);
}

TEST_F(WindowsTest, QuitWritesTheSettingsAndEnds) {
  Start();
  m_writer->ShowMainWindow();
  state.port_name = "COM2";
  log.clear();
  main().Quit->trigger();
  EXPECT_EQ(ended, 1);
  EXPECT_FALSE(main().isVisible());
  EXPECT_EQ((*keys)[kKey]["Port"], MakeTextValue("COM2"));
  EXPECT_EQ((*keys)[kKey]["LastFile"], MakeTextValue(""));
  EXPECT_TRUE(boxes.shown.empty());
}

TEST_F(WindowsTest, FailedWriteKeepsTheMainWindowOpen) {
  Start();
  m_writer->ShowMainWindow();
  refuse_writes = true;
  log.clear();
  EXPECT_FALSE(main().close());
  EXPECT_EQ(ended, 0);
  EXPECT_TRUE(main().isVisible());
  ASSERT_EQ(boxes.shown.size(), 1u);
  EXPECT_EQ(boxes.shown[0],
            (BoxRequest{BoxRequest::Kind::kError, "ZQ5826 Flash Writer", "Failed to set data for 'Port'"}));
  // "LastFile" is not attempted after "Port" failed, and the registry object is released.
  EXPECT_EQ(log, (std::vector<std::string>{std::string("open ") + kSettingsKeyPath, "write Port", "release"}));
  refuse_writes = false;
  EXPECT_TRUE(main().close());
  EXPECT_EQ(ended, 1);
}

TEST_F(WindowsTest, OpenDialogAcceptsANameThatDoesNotExist) {
  Start();
  QFileDialog& dialog = *main().OpenDialog1;
  EXPECT_EQ(dialog.windowTitle(), "File name to send");
  EXPECT_EQ(dialog.nameFilters(),
            (QStringList{"Object files (*.mot, *.s, *.bin) (*.mot *.s *.bin)", "MOT files (*.mot) (*.MOT)",
                         "S files (*.s) (*.S)", "BIN files (*.bin) (*.BIN)", "Show All files (*.*) (*.*)",
                         "Intel HEX (*.hex;*.ihx) (*.HEX *.IHX)", "ELF files (*.elf) (*.ELF)"}));
  // The first entry is selected, and shown without the patterns that Qt reads.
  EXPECT_EQ(dialog.selectedNameFilter(), "Object files (*.mot, *.s, *.bin)");

  const std::string missing = std::filesystem::temp_directory_path().string() + "/zq-no-such-file.mot";
  QTimer::singleShot(0, &dialog, [&dialog] { QMetaObject::invokeMethod(&dialog, "accept"); });
  EXPECT_EQ(main().ChooseFile(missing), missing);
  QTimer::singleShot(0, &dialog, [&dialog] { QMetaObject::invokeMethod(&dialog, "reject"); });
  EXPECT_EQ(main().ChooseFile(missing), std::nullopt);
}

TEST_F(WindowsTest, RunSeesCancelFromTheProgressWindowDuringThePump) {
  Start();
  WriterView& view = *m_writer;
  view.SetProgressText("Sending Flash Writer Program..");
  view.ShowProgress();
  EXPECT_TRUE(progress().isVisible());
  EXPECT_EQ(progress().Label1->text(), "Sending Flash Writer Program..");
  // The user's click waits in the queue until the run pumps the messages.
  QMetaObject::invokeMethod(progress().Button1, &QPushButton::click, Qt::QueuedConnection);
  EXPECT_EQ(state.cancel_flag, 0);
  view.ProcessMessages();
  EXPECT_EQ(state.cancel_flag, 1);
  EXPECT_FALSE(progress().isVisible());
  view.ShowBox({BoxRequest::Kind::kError, "Error", "Loader echo error 012"});
  ASSERT_EQ(boxes.shown.size(), 1u);
  EXPECT_EQ(boxes.shown[0], (BoxRequest{BoxRequest::Kind::kError, "Error", "Loader echo error 012"}));
}

TEST_F(WindowsTest, EveryFixedProgressTextFitsInsideTheWindow) {
  Start();
  progress().ShowForm();
  const QFontMetrics metrics(progress().Label1->font());
  for (const std::string& text : texts::FixedProgressTexts()) {
    progress().SetLabelText(text);
    EXPECT_LE(progress().Label1->x() + metrics.horizontalAdvance(QString::fromStdString(text)), progress().width())
        << text;
    EXPECT_LE(progress().Label1->geometry().right(), progress().width() - 1) << text;
  }
  // Not at the cost of legibility.
  EXPECT_GE(progress().Label1->font().pixelSize(), 9);
}

TEST_F(WindowsTest, OpenDialogLeavesNoToolkitConfiguration) {
  namespace fs = std::filesystem;
  char pattern[] = "/tmp/zq-app-home-XXXXXX";
  ASSERT_NE(::mkdtemp(pattern), nullptr);
  const QByteArray home = qgetenv("HOME");
  const QByteArray config = qgetenv("XDG_CONFIG_HOME");
  qputenv("HOME", pattern);
  qputenv("XDG_CONFIG_HOME", (std::string(pattern) + "/.config").c_str());
  Start();
  QFileDialog& dialog = *main().OpenDialog1;
  const std::string name = std::string(pattern) + "/prog.mot";
  QTimer::singleShot(0, &dialog, [&dialog] { QMetaObject::invokeMethod(&dialog, "accept"); });
  EXPECT_EQ(main().ChooseFile(name), name);
  QTimer::singleShot(0, &dialog, [&dialog] { QMetaObject::invokeMethod(&dialog, "reject"); });
  EXPECT_EQ(main().ChooseFile(name), std::nullopt);
  m_writer.reset();
  QApplication::processEvents();
  std::vector<std::string> written;
  for (const auto& entry : fs::recursive_directory_iterator(pattern)) written.push_back(entry.path().string());
  EXPECT_EQ(written, std::vector<std::string>{}) << "the program wrote configuration files";
  // Nor anywhere else Qt keeps its own configuration.
  EXPECT_FALSE(fs::exists(QSettings(QSettings::UserScope, QStringLiteral("QtProject")).fileName().toStdString()));
  qputenv("HOME", home);
  if (config.isNull()) {
    qunsetenv("XDG_CONFIG_HOME");
  } else {
    qputenv("XDG_CONFIG_HOME", config);
  }
  fs::remove_all(pattern);
}

}  // namespace
}  // namespace zq::app
