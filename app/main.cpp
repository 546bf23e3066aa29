// zq5826-writer: the desktop program that writes a program into the ZQ5826's flash memory.

#include <QApplication>

#include "app/forms.h"
#include "app/modal_boxes.h"
#include "app/core/shared_state.h"
#include "app/writer_app.h"

int main(int argc, char** argv) {
  QApplication application(argc, argv);

  zq::app::SharedState state;
  zq::app::QtModalBoxes boxes;
  const zq::app::AppServices services = zq::app::ProgramServices(state, boxes);
  zq::app::WriterApplication writer(services);
  return writer.Run();
}
