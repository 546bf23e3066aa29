// End to end: the desktop program, made as main() makes it (real message boxes, the user's settings
// file, the native serial port), runs File > Send against zq5826-sim on a pseudo-terminal and
// programs examples/greeting/greeting.mot. The only thing the test replaces is the open dialog,
// which returns the file as a user choosing it would.
//
// Usage: zq_app_send_end_to_end ZQ5826_SIM PICTURE_DIR
// Takes pictures of the progress window during the contents transfer and of the completion box
// (PICTURE_DIR/send_progress.png, send_completed.png), checks the board's flash dump against the
// image and the settings file after the close. Exit status 0 when everything held.

#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QLabel>
#include <QMessageBox>
#include <QPixmap>
#include <QProcess>
#include <QScreen>
#include <QTimer>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "app/forms.h"
#include "app/main_window.h"
#include "app/modal_boxes.h"
#include "app/progress_window.h"
#include "app/shared_state.h"
#include "app/writer_app.h"
#include "image/image_buffer.h"

namespace {

namespace fs = std::filesystem;

int g_failures = 0;

void Check(bool ok, const std::string& what) {
  std::printf("%s: %s\n", ok ? "ok" : "FAILED", what.c_str());
  if (!ok) ++g_failures;
}

std::vector<unsigned char> ReadBytes(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<unsigned char>(std::istreambuf_iterator<char>(in), {});
}

std::string ReadText(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: %s ZQ5826_SIM PICTURE_DIR\n", argv[0]);
    return 2;
  }
  const QString sim_program = QString::fromLocal8Bit(argv[1]);
  const fs::path pictures = argv[2];
  const fs::path image = fs::path(ZQ_SOURCE_DIR) / "examples" / "greeting" / "greeting.mot";
  const fs::path image_bin = fs::path(ZQ_SOURCE_DIR) / "examples" / "greeting" / "greeting.bin";
  fs::create_directories(pictures);

  char pattern[] = "/tmp/zq-send-e2e-XXXXXX";
  if (::mkdtemp(pattern) == nullptr) return 2;
  const fs::path work = pattern;
  const fs::path dump = work / "flash.bin";
  ::setenv("XDG_CONFIG_HOME", work.c_str(), 1);

  QApplication application(argc, argv);

  // The board, unpaced while the host talks to it.
  QProcess sim;
  sim.setProgram(sim_program);
  sim.setArguments({QStringLiteral("--fast"), QStringLiteral("--dump"), QString::fromStdString(dump.string())});
  sim.setProcessChannelMode(QProcess::ForwardedErrorChannel);
  sim.start();
  if (!sim.waitForStarted(10000) || !sim.waitForReadyRead(10000)) {
    std::fprintf(stderr, "zq5826-sim did not start\n");
    return 2;
  }
  const std::string pty = QString::fromLocal8Bit(sim.readLine()).trimmed().toStdString();
  std::printf("board terminal: %s\n", pty.c_str());

  // The user's settings name the board's terminal as the port.
  fs::create_directories(work / "zq5826-flash");
  {
    std::ofstream reg(work / "zq5826-flash" / "settings.reg", std::ios::binary);
    reg << "REGEDIT4\n\n[HKEY_CURRENT_USER\\Software\\VB and VBA Settings\\ZQ5826VevurOd\\Startup]\n"
        << "\"Port\"=\"" << pty << "\"\n\"LastFile\"=\"\"\n";
  }

  zq::app::SharedState state;
  zq::app::QtModalBoxes boxes;
  zq::app::AppServices services = zq::app::ProgramServices(state, boxes);
  services.open_dialog = [&image](QWidget*, const std::string&) -> std::optional<std::string> { return image.string(); };
  zq::app::WriterApplication writer(services);
  const zq::app::Forms& forms = writer.forms();
  Check(state.port_name == pty, "the port name comes from the settings file");

  // Watches the screen while the run pumps messages: one picture of the progress window during the
  // contents transfer, one of the completion box, which it then dismisses as the user would.
  bool progress_taken = false;
  QElapsedTimer box_seen;
  std::vector<std::string> box_texts;
  std::vector<std::string> box_captions;
  // The whole screen as well, where the platform has one (Xvfb): shows the windows together.
  const auto grab_screen = [&pictures](const char* name) {
    const QPixmap screen = QGuiApplication::primaryScreen()->grabWindow(0);
    if (!screen.isNull()) screen.save(QString::fromStdString((pictures / name).string()));
  };
  QTimer watcher;
  // Fires at every pass of the message loop, so also at each pump of the run.
  watcher.setInterval(0);
  QObject::connect(&watcher, &QTimer::timeout, [&] {
    zq::app::TForm2& progress = *forms.Form2;
    const QString label = progress.Label1->text();
    // Half way through the image.
    if (!progress_taken && progress.isVisible() && label.startsWith(QStringLiteral("Sending Flash Memory Contents (")) &&
        label.mid(31).section(QChar('%'), 0, 0).toInt() >= 50) {
      progress_taken = progress.grab().save(QString::fromStdString((pictures / "send_progress.png").string()));
      grab_screen("send_progress_screen.png");
      std::printf("progress window: \"%s\"\n", label.toStdString().c_str());
    }
    auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
    if (box == nullptr || !box->isVisible()) {
      box_seen.invalidate();
      return;
    }
    // Give the window system time to map and paint the box (and to repaint what the progress window
    // covered) before the pictures are taken.
    if (!box_seen.isValid()) box_seen.start();
    if (box_seen.elapsed() < 300) return;
    box_seen.invalidate();
    {
      box_texts.push_back(box->text().toStdString());
      box_captions.push_back(box->windowTitle().toStdString());
      const bool completed = box->text() == QStringLiteral("Programing completed.");
      box->grab().save(QString::fromStdString((pictures / (completed ? "send_completed.png" : "send_error.png")).string()));
      grab_screen(completed ? "send_completed_screen.png" : "send_error_screen.png");
      box->button(QMessageBox::Ok)->click();
    }
  });
  watcher.start();

  // File > Send from the running program, as the menu runs it, then File > Quit, which writes the
  // settings and ends the program.
  bool progress_hidden_after_run = false;
  QTimer::singleShot(0, [&] {
    forms.VEVUROD->Send->trigger();
    watcher.stop();
    progress_hidden_after_run = !forms.Form2->isVisible();
    forms.VEVUROD->Quit->trigger();
  });
  Check(writer.Run() == 0, "the program ended after File > Quit");

  Check(progress_taken, "picture of the progress window during the contents transfer");
  Check(box_texts == std::vector<std::string>{"Programing completed."}, "one box, \"Programing completed.\"");
  Check(box_captions == std::vector<std::string>{"ZQ5826 Flash Writer"}, "its caption is the application title");
  Check(progress_hidden_after_run, "the progress window is hidden after the run");
  Check(state.last_file_name == image.string(), "the last file name is the file sent");
  const std::string settings = ReadText(work / "zq5826-flash" / "settings.reg");
  Check(settings.find("\"LastFile\"=\"" + image.string() + "\"") != std::string::npos, "LastFile written at quit");

  // The board's flash memory holds the image, erased bytes elsewhere.
  sim.terminate();
  sim.waitForFinished(10000);
  std::vector<unsigned char> expected = ReadBytes(image_bin);
  expected.resize(zq::image::kImageSize, zq::image::kErasedByte);
  Check(ReadBytes(dump) == expected, "the flash dump equals the image");

  fs::remove_all(work);
  std::printf("%s\n", g_failures == 0 ? "PASSED" : "FAILED");
  return g_failures == 0 ? 0 : 1;
}
