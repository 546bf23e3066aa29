// File > Send through the Qt windows against a simulated board in the same process: the menu item
// starts the core's run, the progress window, the main window's cursor and the Send item show the
// run as it goes, and the progress window's Cancel and the port dialog work while the run pumps.
// The run's behaviour itself is tested in the core (app/core/tests/send_test.cpp).

#include <QAction>
#include <QApplication>
#include <QCursor>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/core/shared_state.h"
#include "app/forms.h"
#include "app/log_window.h"
#include "app/main_window.h"
#include "app/port_dialog.h"
#include "app/progress_window.h"
#include "app/settings/memory_registry.h"
#include "app/tests/qt_test_support.h"
#include "app/writer_app.h"
#include "link/forwarding_line.h"
#include "link/loader.h"
#include "link/messages.h"
#include "link/phases.h"
#include "sim/chip/board.h"
#include "simline/sim_line.h"

namespace zq::app {
namespace {

[[maybe_unused]] ::testing::Environment* const kQtEnvironment =
    ::testing::AddGlobalTestEnvironment(new testing::QtEnvironment);

const std::filesystem::path kGreeting = std::filesystem::path(ZQ_SOURCE_DIR) / "examples" / "greeting";
constexpr std::size_t kBeforeFirstFrame = link::kBitRateRunLength + 1 + 2 + link::kLoaderSize;
constexpr std::size_t kFrameBytes = 2 + link::kBlockSize;

class QtSendTest : public ::testing::Test {
 protected:
  // A line to the board that lets the test act, as a window message, after a number of bytes.
  class WatchedLine : public link::ForwardingLine {
   public:
    WatchedLine(std::unique_ptr<link::SerialLine> line, QtSendTest& test)
        : ForwardingLine(std::move(line)), m_test(test) {}
    void Send(const std::uint8_t* bytes, std::size_t n) override {
      ForwardingLine::Send(bytes, n);
      m_test.sent += n;
      if (m_test.action && m_test.sent >= m_test.action_after) {
        QMetaObject::invokeMethod(qApp, std::exchange(m_test.action, nullptr), Qt::QueuedConnection);
      }
    }

   private:
    QtSendTest& m_test;
  };

  void Start() {
    board = std::make_unique<sim::Board>(sim::BoardOptions{});
    board->PowerOnBootMode();
    AppServices services;
    services.state = &state;
    services.boxes = &boxes;
    services.registry = MemoryRegistry::Factory(std::make_shared<MemoryRegistry::Keys>());
    services.end_program = [] {};
    services.list_ports = [] { return std::vector<link::PortInfo>{}; };
    services.open_dialog = [this](QWidget*, const std::string&) {
      ++dialogs;
      return (kGreeting / "greeting.mot").string();
    };
    services.port_opener = [this](const std::string& name) -> std::unique_ptr<link::SerialLine> {
      opened.push_back(name);
      return std::make_unique<WatchedLine>(sim::SimulatedPortOpener(*board)(name), *this);
    };
    writer = std::make_unique<WriterApplication>(services);
    writer->ShowMainWindow();
    state.port_name = "COM1";
  }
  void TearDown() override {
    writer.reset();
    QApplication::processEvents();
  }
  // Runs `what` in the first message pump after `bytes` have gone out on the line.
  void AfterBytes(std::size_t bytes, std::function<void()> what) {
    action_after = bytes;
    action = std::move(what);
  }
  const Forms& forms() const { return writer->forms(); }
  bool Hourglass() const {
    const QWidget* client = forms().VEVUROD->centralWidget();
    return client->testAttribute(Qt::WA_SetCursor) && client->cursor().shape() == Qt::WaitCursor;
  }

  SharedState state;
  testing::RecordingBoxes boxes;
  std::unique_ptr<sim::Board> board;
  std::unique_ptr<WriterApplication> writer;
  std::vector<std::string> opened;
  int dialogs = 0;  // the open dialog's shows
  std::size_t sent = 0;
  std::size_t action_after = 0;
  std::function<void()> action;
};

TEST_F(QtSendTest, TheWindowsShowTheRunAsItGoes) {
  Start();
  struct Seen {
    bool progress_shown;
    std::string label;
    bool hourglass;
    bool send_enabled;
    bool about_enabled;
  };
  std::optional<Seen> during;
  AfterBytes(kBeforeFirstFrame + kFrameBytes, [&] {
    during = Seen{forms().Form2->isVisible(), forms().Form2->Label1->text().toStdString(), Hourglass(),
                  forms().VEVUROD->Send->isEnabled(), forms().VEVUROD->About->isEnabled()};
  });
  forms().VEVUROD->Send->trigger();
  ASSERT_TRUE(during.has_value());
  EXPECT_TRUE(during->progress_shown);
  EXPECT_EQ(during->label, link::text::Progress(0));
  EXPECT_TRUE(during->hourglass);
  EXPECT_FALSE(during->send_enabled);
  // About's modal box would hold the run up: disabled as Send is.
  EXPECT_FALSE(during->about_enabled);

  ASSERT_EQ(boxes.shown.size(), 1u);
  EXPECT_EQ(boxes.shown[0].text, "Programing completed.");
  EXPECT_FALSE(forms().Form2->isVisible());
  EXPECT_FALSE(Hourglass());
  EXPECT_TRUE(forms().VEVUROD->Send->isEnabled());
  EXPECT_TRUE(forms().VEVUROD->About->isEnabled());
  // The application-wide cursor was never touched.
  EXPECT_EQ(QApplication::overrideCursor(), nullptr);
}

TEST_F(QtSendTest, CancelButtonAndPortDialogWorkWhileTheRunPumps) {
  Start();
  AfterBytes(kBeforeFirstFrame + kFrameBytes, [this] {
    forms().VEVUROD->Port->trigger();
    forms().Fm_SelPort->findChildren<QRadioButton*>().at(1)->click();
    forms().Fm_SelPort->Button1->click();
    forms().Form2->Button1->click();
  });
  forms().VEVUROD->Send->trigger();
  EXPECT_EQ(state.port_name, "COM2");
  EXPECT_EQ(opened, std::vector<std::string>{"COM1"});
  ASSERT_EQ(boxes.shown.size(), 1u);
  EXPECT_EQ(boxes.shown[0].text, std::string(link::text::kContentsCanceled));
  EXPECT_FALSE(forms().Form2->isVisible());
  EXPECT_FALSE(forms().Fm_SelPort->isVisible());
}

// Ctrl+R is File > "Send Again": the last file goes to the board without the open dialog.
TEST_F(QtSendTest, CtrlRSendsTheLastFileAgain) {
  Start();
  state.last_file_name = (kGreeting / "greeting.bin").string();
  forms().VEVUROD->activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(forms().VEVUROD));
  QTest::keyClick(forms().VEVUROD, Qt::Key_R, Qt::ControlModifier);
  EXPECT_EQ(dialogs, 0);
  EXPECT_EQ(opened, std::vector<std::string>{"COM1"});
  ASSERT_EQ(boxes.shown.size(), 1u);
  EXPECT_EQ(boxes.shown[0].text, "Programing completed.");
}

// Settings > "Log...": the Log window opens during a run and follows it to its result.
TEST_F(QtSendTest, TheLogWindowFollowsTheRun) {
  Start();
  std::string during;
  AfterBytes(kBeforeFirstFrame + kFrameBytes, [&] {
    forms().VEVUROD->Log->trigger();
    ASSERT_NE(forms().Fm_Log, nullptr);
    during = forms().Fm_Log->Memo1->toPlainText().toStdString();
  });
  forms().VEVUROD->Send->trigger();
  ASSERT_NE(forms().Fm_Log, nullptr);
  EXPECT_TRUE(forms().Fm_Log->isVisible());
  EXPECT_EQ(forms().Fm_Log->windowTitle(), "Log");
  EXPECT_TRUE(forms().Fm_Log->Memo1->isReadOnly());
  EXPECT_NE(during.find("Loader transfer: "), std::string::npos) << during;
  EXPECT_EQ(during.find("Result: "), std::string::npos) << during;
  const QString text = forms().Fm_Log->Memo1->toPlainText();
  EXPECT_TRUE(text.startsWith("Run 1, ")) << text.toStdString();
  EXPECT_TRUE(text.endsWith("\nResult: Programing completed.")) << text.toStdString();
  EXPECT_NE(text.indexOf("File: " + QString::fromStdString((kGreeting / "greeting.mot").string()) +
                         " (Motorola S-records)\n"),
            -1);
}

}  // namespace
}  // namespace zq::app
