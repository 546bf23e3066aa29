// zq5826-writer: the desktop program that writes a program into the ZQ5826's flash memory.

#include <QApplication>

#include "app/forms.h"
#include "app/modal_boxes.h"
#include "app/settings/registry.h"
#include "app/shared_state.h"
#include "app/writer_app.h"
#include "link/loader.h"

int main(int argc, char** argv) {
  QApplication application(argc, argv);

  zq::app::SharedState state;
  zq::app::QtModalBoxes boxes;
  zq::app::AppServices services;
  services.state = &state;
  services.boxes = &boxes;
  services.registry = zq::app::OpenUserRegistry;
  services.fill_loader_image = zq::link::FillLoaderImage;

  zq::app::WriterApplication writer(services);
  return writer.Run();
}
