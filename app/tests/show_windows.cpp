// Shows the desktop program's three windows as the program makes them (the main window, the port
// selection dialog from Settings > Port, the progress window with its longest text), waits until the
// window manager has framed them, and prints where the program believes each one is. It then waits
// for a line on standard input and ends. Used by frames_under_wm.sh, which measures the windows'
// frames from outside the program.

#include <QApplication>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <QWidget>

#include <cstdio>
#include <iostream>
#include <string>

#include "app/core/shared_state.h"
#include "app/main_window.h"
#include "app/modal_boxes.h"
#include "app/port_dialog.h"
#include "app/progress_window.h"
#include "app/writer_app.h"
#include "link/messages.h"

int main(int argc, char** argv) {
  QApplication application(argc, argv);
  // Settings of its own: an empty settings file in a folder that goes away at the end.
  QTemporaryDir settings_home;
  qputenv("XDG_CONFIG_HOME", settings_home.path().toLocal8Bit());

  zq::app::SharedState state;
  zq::app::QtModalBoxes boxes;
  zq::app::WriterApplication writer(zq::app::ProgramServices(state, boxes));
  const zq::app::Forms& forms = writer.forms();
  writer.ShowMainWindow();
  writer.core().PortClick();
  writer.SetProgressText(zq::link::text::Progress(100));
  writer.ShowProgress();

  // A window manager frames the windows some time after they are shown, and the program places them
  // again once the frames are known.
  QElapsedTimer waited;
  waited.start();
  while (waited.elapsed() < 3000) QApplication::processEvents(QEventLoop::AllEvents, 50);

  const std::pair<const char*, QWidget*> windows[] = {
      {"main", forms.VEVUROD}, {"port", forms.Fm_SelPort}, {"progress", forms.Form2}};
  for (const auto& [name, window] : windows) {
    const QRect frame = window->frameGeometry();
    const QRect client = window->geometry();
    std::printf("%s window: frame %d,%d %dx%d, client %d,%d %dx%d\n", name, frame.x(), frame.y(), frame.width(),
                frame.height(), client.x(), client.y(), client.width(), client.height());
  }
  std::printf("READY\n");
  std::fflush(stdout);
  std::string line;
  std::getline(std::cin, line);
  return 0;
}
