// End to end: the desktop program, made as main() makes it (real message boxes, the user's settings
// file, the native serial port), runs File > Send against zq5826-sim on a pseudo-terminal and
// programs examples/greeting/greeting.mot. The only thing the test replaces is the open dialog,
// which returns the file as a user choosing it would.
//
// Usage: zq_app_send_end_to_end ZQ5826_SIM PICTURE_DIR
// Three program runs, each with a fresh board and settings file:
//  1. Send, then Quit: pictures of the progress window during the contents transfer and of the
//     completion box (PICTURE_DIR/send_progress.png, send_completed.png, and the whole screen as
//     *_screen.png where the platform has one, as Xvfb does), which the test then dismisses.
//  2. Send, and Quit half way through the contents transfer: the settings are written at once, the
//     run goes on to its end without waiting at the completion box, and the program then ends.
//  3. Settings > "Fast and verified...": the user ticks the fast writer at 500000 bit/s and presses
//     OK (both values go into the settings file), then Send: the extended writer programs at the
//     new rate and verifies ("Verifying Flash Memory Contents.." in the progress window), then Quit.
// Both check the board's flash dump against the image and the settings file. Exit status 0 when
// everything held.

#include <QAbstractButton>
#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QPushButton>
#include <QApplication>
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
#include <optional>
#include <string>
#include <vector>

#include "app/fast_dialog.h"
#include "app/forms.h"
#include "app/main_window.h"
#include "app/modal_boxes.h"
#include "app/progress_window.h"
#include "app/core/shared_state.h"
#include "app/writer_app.h"
#include "image/image_buffer.h"

namespace {

namespace fs = std::filesystem;

const fs::path kImage = fs::path(ZQ_SOURCE_DIR) / "examples" / "greeting" / "greeting.mot";
const fs::path kImageBinary = fs::path(ZQ_SOURCE_DIR) / "examples" / "greeting" / "greeting.bin";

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

bool SettingsHoldLastFile(const fs::path& settings) {
  return ReadText(settings).find("\"LastFile\"=\"" + kImage.string() + "\"") != std::string::npos;
}

// Percentage of "Sending Flash Memory Contents (n%)", or -1 for any other text.
int ContentsPercent(const QString& label) {
  const QString prefix = QStringLiteral("Sending Flash Memory Contents (");
  if (!label.startsWith(prefix)) return -1;
  return label.mid(prefix.size()).section(QChar('%'), 0, 0).toInt();
}

// One program run against a fresh board. With `quit_mid_run`, File > Quit is chosen half way
// through the contents transfer; otherwise after the run. `pictures` empty: no pictures.
enum class Mode { kSendThenQuit, kQuitMidRun, kFastWriter };

void ProgramRun(const QString& sim_program, Mode mode, const fs::path& pictures) {
  const bool quit_mid_run = mode == Mode::kQuitMidRun;
  const bool fast = mode == Mode::kFastWriter;
  std::printf("-- %s\n", quit_mid_run ? "Quit during the run"
                         : fast       ? "Fast and verified, Send, then Quit"
                                      : "Send, then Quit");
  char pattern[] = "/tmp/zq-send-e2e-XXXXXX";
  if (::mkdtemp(pattern) == nullptr) {
    Check(false, "temporary folder");
    return;
  }
  const fs::path work = pattern;
  const fs::path dump = work / "flash.bin";
  const fs::path settings = work / "zq5826-flash" / "settings.reg";
  ::setenv("XDG_CONFIG_HOME", work.c_str(), 1);

  // The board, unpaced while the host talks to it.
  QProcess sim;
  sim.setProgram(sim_program);
  sim.setArguments({QStringLiteral("--fast"), QStringLiteral("--dump"), QString::fromStdString(dump.string())});
  sim.setProcessChannelMode(QProcess::ForwardedErrorChannel);
  sim.start();
  if (!sim.waitForStarted(10000) || !sim.waitForReadyRead(10000)) {
    Check(false, "zq5826-sim starts");
    return;
  }
  const std::string pty = QString::fromLocal8Bit(sim.readLine()).trimmed().toStdString();

  // The user's settings name the board's terminal as the port.
  fs::create_directories(settings.parent_path());
  {
    std::ofstream reg(settings, std::ios::binary);
    reg << "REGEDIT4\n\n[HKEY_CURRENT_USER\\Software\\VB and VBA Settings\\ZQ5826VevurOd\\Startup]\n"
        << "\"Port\"=\"" << pty << "\"\n\"LastFile\"=\"\"\n";
  }

  zq::app::SharedState state;
  zq::app::QtModalBoxes boxes;
  zq::app::AppServices services = zq::app::ProgramServices(state, boxes);
  services.open_dialog = [](QWidget*, const std::string&) -> std::optional<std::string> { return kImage.string(); };
  zq::app::WriterApplication writer(services);
  const zq::app::Forms& forms = writer.forms();
  Check(state.port_name == pty, "the port name comes from the settings file (" + pty + ")");

  // Watches the screen at every pass of the message loop, so also at each pump of the run.
  bool progress_taken = false;
  bool quit_chosen = false;
  bool written_at_quit = false;
  bool fast_dialog_done = false;
  bool verify_seen = false;
  std::vector<std::string> box_texts;
  std::vector<std::string> box_captions;
  QElapsedTimer box_seen;
  const auto save = [&pictures](const QPixmap& picture, const char* name) {
    if (!pictures.empty() && !picture.isNull()) picture.save(QString::fromStdString((pictures / name).string()));
  };
  // The whole screen as well, where the platform has one: shows the windows together.
  const auto save_screen = [&save](const char* name) { save(QGuiApplication::primaryScreen()->grabWindow(0), name); };
  QTimer watcher;
  watcher.setInterval(0);
  QObject::connect(&watcher, &QTimer::timeout, [&] {
    zq::app::TForm2& progress = *forms.Form2;
    const QString label = progress.Label1->text();
    if (progress.isVisible() && label == QStringLiteral("Verifying Flash Memory Contents..")) verify_seen = true;
    // The "Fast and verified" dialog: tick the fast writer, pick 500000 bit/s, OK.
    if (auto* dialog = qobject_cast<zq::app::TFm_FastWriter*>(QApplication::activeModalWidget())) {
      if (dialog->isVisible() && !fast_dialog_done) {
        fast_dialog_done = true;
        dialog->CheckFast->setChecked(true);
        dialog->RateList->setCurrentIndex(dialog->RateList->findText(QStringLiteral("500000 bit/s")));
        dialog->Button1->click();
      }
      return;
    }
    if (progress.isVisible() && ContentsPercent(label) >= 50) {
      if (!progress_taken) {
        progress_taken = true;
        std::printf("progress window: \"%s\"\n", label.toStdString().c_str());
        save(progress.grab(), "send_progress.png");
        save_screen("send_progress_screen.png");
      }
      if (quit_mid_run && !quit_chosen) {
        quit_chosen = true;
        forms.VEVUROD->Quit->trigger();
        written_at_quit = SettingsHoldLastFile(settings);
      }
    }
    auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
    if (box == nullptr || !box->isVisible()) {
      box_seen.invalidate();
      return;
    }
    // Give the window system time to map and paint the box (and to repaint what the progress window
    // covered) before the pictures are taken; then dismiss it as the user would.
    if (!box_seen.isValid()) box_seen.start();
    if (box_seen.elapsed() < 300) return;
    box_seen.invalidate();
    box_texts.push_back(box->text().toStdString());
    box_captions.push_back(box->windowTitle().toStdString());
    const bool completed = box->text() == QStringLiteral("Programing completed.");
    save(box->grab(), completed ? "send_completed.png" : "send_error.png");
    save_screen(completed ? "send_completed_screen.png" : "send_error_screen.png");
    box->button(QMessageBox::Ok)->click();
  });
  watcher.start();

  // File > Send from the running program, as the menu runs it. Without a Quit during the run,
  // File > Quit follows; it writes the settings and ends the program.
  bool progress_hidden_after_run = false;
  QTimer::singleShot(0, [&] {
    if (fast) forms.VEVUROD->FastWriter->trigger();
    forms.VEVUROD->Send->trigger();
    progress_hidden_after_run = !forms.Form2->isVisible();
    if (!quit_mid_run) forms.VEVUROD->Quit->trigger();
  });
  Check(writer.Run() == 0, "the program ended");
  watcher.stop();

  if (quit_mid_run) {
    Check(quit_chosen, "File > Quit chosen half way through the contents transfer");
    Check(written_at_quit, "the settings were written at once");
    Check(box_texts.empty(), "no box waited for the user after the Quit");
  } else {
    Check(progress_taken, "the progress window seen during the contents transfer");
    if (fast) {
      Check(fast_dialog_done, "the fast writer chosen in the \"Fast and verified\" dialog");
      Check(verify_seen, "\"Verifying Flash Memory Contents..\" shown during the verify");
      const std::string stored = ReadText(settings);
      Check(stored.find("\"FastWriter\"=dword:00000001") != std::string::npos &&
                stored.find("\"BitRate\"=dword:0007a120") != std::string::npos,
            "FastWriter and BitRate in the settings file");
    }
    Check(box_texts == std::vector<std::string>{"Programing completed."}, "one box, \"Programing completed.\"");
    Check(box_captions == std::vector<std::string>{"ZQ5826 Flash Writer"}, "its caption is the application title");
  }
  Check(progress_hidden_after_run, "the progress window is hidden after the run");
  Check(state.last_file_name == kImage.string(), "the last file name is the file sent");
  Check(SettingsHoldLastFile(settings), "LastFile in the settings file");

  // The board's flash memory holds the image, erased bytes elsewhere.
  sim.terminate();
  sim.waitForFinished(10000);
  std::vector<unsigned char> expected = ReadBytes(kImageBinary);
  expected.resize(zq::image::kImageSize, zq::image::kErasedByte);
  Check(ReadBytes(dump) == expected, "the flash dump equals the image");
  fs::remove_all(work);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: %s ZQ5826_SIM PICTURE_DIR\n", argv[0]);
    return 2;
  }
  const QString sim_program = QString::fromLocal8Bit(argv[1]);
  const fs::path pictures = argv[2];
  fs::create_directories(pictures);
  // Keep the lines in order with the simulator's, which share the terminal.
  std::setvbuf(stdout, nullptr, _IOLBF, 0);

  QApplication application(argc, argv);
  ProgramRun(sim_program, Mode::kSendThenQuit, pictures);
  ProgramRun(sim_program, Mode::kQuitMidRun, {});
  ProgramRun(sim_program, Mode::kFastWriter, {});

  std::printf("%s\n", g_failures == 0 ? "PASSED" : "FAILED");
  return g_failures == 0 ? 0 : 1;
}
