// Takes a picture of each window of the desktop program and of its About box, as PNG files, so that
// their look can be checked by eye. Runs without a display (offscreen) and with settings held in
// memory, so the user's settings file is never touched.
//
// Usage: zq5826-writer-screenshots [output folder]   (default: ./screenshots)

#include <QApplication>
#include <QDir>
#include <QMessageBox>
#include <QPixmap>
#include <cstdio>
#include <string>
#include <vector>

#include "app/forms.h"
#include "app/main_window.h"
#include "app/modal_boxes.h"
#include "app/port_dialog.h"
#include "app/progress_window.h"
#include "app/settings/memory_registry.h"
#include "app/settings/settings.h"
#include "app/core/shared_state.h"
#include "app/core/texts.h"
#include "app/writer_app.h"

namespace {

// Remembers the boxes instead of showing them, so that they can be pictured.
class RecordedBoxes : public zq::app::ModalBoxes {
 public:
  void Show(const zq::app::BoxRequest& box) override { last = box; }
  zq::app::BoxRequest last;
};

bool Save(QWidget& window, const QDir& folder, const char* name) {
  QApplication::processEvents();
  const QString path = folder.filePath(QString::fromUtf8(name));
  if (!window.grab().save(path)) {
    std::fprintf(stderr, "cannot write %s\n", qPrintable(path));
    return false;
  }
  std::printf("%s\n", qPrintable(path));
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication application(argc, argv);
  const QDir folder(argc > 1 ? QString::fromLocal8Bit(argv[1]) : QStringLiteral("screenshots"));
  if (!QDir().mkpath(folder.path())) {
    std::fprintf(stderr, "cannot create %s\n", qPrintable(folder.path()));
    return 1;
  }

  auto keys = std::make_shared<zq::app::MemoryRegistry::Keys>();
  (*keys)[zq::app::KeyPathBelowRoot(zq::app::kSettingsKeyPath).data()]["Port"] = zq::app::MakeTextValue("COM3");
  zq::app::SharedState state;
  RecordedBoxes boxes;
  zq::app::AppServices services;
  services.state = &state;
  services.boxes = &boxes;
  services.registry = zq::app::MemoryRegistry::Factory(keys);
  services.end_program = [] {};
  services.list_ports = [] { return std::vector<std::string>{"/dev/ttyS0", "/dev/ttyUSB0"}; };

  zq::app::WriterApplication writer(services);
  writer.ShowMainWindow();
  const zq::app::Forms& forms = writer.forms();
  bool ok = Save(*forms.VEVUROD, folder, "main_window.png");

  forms.VEVUROD->PortClick();
  ok = Save(*forms.Fm_SelPort, folder, "port_dialog.png") && ok;
  forms.Fm_SelPort->hide();

  forms.Form2->SetLabelText("Sending Flash Memory Contents (100%)");
  forms.Form2->ShowForm();
  ok = Save(*forms.Form2, folder, "progress_window.png") && ok;
  forms.Form2->hide();

  forms.VEVUROD->AboutClick();
  auto about = zq::app::MakeMessageBox(boxes.last);
  about->show();
  ok = Save(*about, folder, "about_box.png") && ok;
  about->hide();

  forms.VEVUROD->close();
  return ok ? 0 : 1;
}
