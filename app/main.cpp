// zq5826-writer: the desktop program that writes a program into the ZQ5826's flash memory.

#include <QApplication>
#include <cstdio>
#include <cstring>
#include <string>

#include "app/forms.h"
#include "app/modal_boxes.h"
#include "app/core/shared_state.h"
#include "app/writer_app.h"

namespace {

constexpr const char* kHelp =
    "The desktop program that writes a program into the flash memory of a ZQ5826 board over a serial\n"
    "line. Usage: zq5826-writer [OPTIONS] [FILE]\n"
    "\n"
    "FILE, when given, is the file to send: the open dialog of File > Send starts with it, and\n"
    "File > Send Again (Ctrl+R) sends it at once.\n"
    "\n"
    "OPTIONS:\n"
    "  -h,--help                   Print this help message and exit\n"
    "  --version                   Display program version information and exit\n"
    "\n"
    "Qt's own options (-platform NAME, -style NAME, ...) are accepted as well.\n";

// --help and --version are answered before the toolkit starts, so that they work without a display.
bool AnswerInfoOption(int argc, char** argv) {
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--help") == 0 || std::strcmp(argv[i], "-h") == 0) {
      std::fputs(kHelp, stdout);
      return true;
    }
    if (std::strcmp(argv[i], "--version") == 0) {
      std::puts("zq5826-writer " ZQ_VERSION);
      return true;
    }
  }
  return false;
}

}  // namespace

int main(int argc, char** argv) {
  if (AnswerInfoOption(argc, argv)) {
    return 0;
  }
  QApplication application(argc, argv);
  // Qt has taken its own options out of the arguments; the first that is left is the file.
  std::string file;
  for (int i = 1; i < argc; ++i) {
    if (argv[i][0] != '-') {
      file = argv[i];
      break;
    }
  }

  zq::app::SharedState state;
  zq::app::QtModalBoxes boxes;
  const zq::app::AppServices services = zq::app::ProgramServices(state, boxes);
  zq::app::WriterApplication writer(services);
  writer.core().OpenedWith(file);
  return writer.Run();
}
