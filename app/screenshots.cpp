// Takes a picture of each window of the desktop program and of its About box, as PNG files, so that
// their look can be checked by eye: the port selection dialog also with its "Other:" list open, and
// the Log window after two runs. QT_SCALE_FACTOR=1.5 gives the pictures of a 144 DPI screen. Runs without a display
// (offscreen) and with settings held in memory, so the user's settings file is never touched.
//
// Usage: zq5826-writer-screenshots [output folder]   (default: ./screenshots)

#include <QApplication>
#include <QDir>
#include <QMessageBox>
#include <QAbstractItemView>
#include <QComboBox>
#include <QPainter>
#include <QPixmap>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "app/core/run_log.h"
#include "app/forms.h"
#include "app/log_window.h"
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
  services.list_ports = [] {
    std::vector<zq::link::PortInfo> ports(3);
    ports[0].path = "/dev/ttyS0";
    ports[1].path = "/dev/ttyUSB0";
    ports[1].vendor_id = "0403";
    ports[1].product_id = "6001";
    ports[1].description = "FTDI FT232R USB UART";
    ports[2].path = "/dev/ttyACM0";
    ports[2].vendor_id = "2341";
    ports[2].product_id = "0043";
    ports[2].description = "Arduino Uno";
    return ports;
  };

  zq::app::WriterApplication writer(services);
  writer.ShowMainWindow();
  const zq::app::Forms& forms = writer.forms();
  bool ok = Save(*forms.VEVUROD, folder, "main_window.png");

  forms.VEVUROD->PortClick();
  ok = Save(*forms.Fm_SelPort, folder, "port_dialog.png") && ok;
  // The dialog with its "Other:" list open below the field.
  forms.Fm_SelPort->OtherPort->showPopup();
  QApplication::processEvents();
  {
    QWidget* popup = forms.Fm_SelPort->OtherPort->view()->window();
    const QPixmap dialog = forms.Fm_SelPort->grab();
    const QPixmap list = popup->grab();
    // Both in the dialog's coordinates; the list may open beyond the dialog on any side.
    const QPoint at = popup->mapToGlobal(QPoint(0, 0)) - forms.Fm_SelPort->mapToGlobal(QPoint(0, 0));
    const QRect dialog_rect(QPoint(0, 0), forms.Fm_SelPort->size());
    const QRect bounds = dialog_rect.united(QRect(at, popup->size()));
    const qreal ratio = dialog.devicePixelRatio();
    QPixmap both(bounds.size() * ratio);
    both.setDevicePixelRatio(ratio);
    both.fill(Qt::white);
    QPainter painter(&both);
    painter.drawPixmap(-bounds.topLeft(), dialog);
    painter.drawPixmap(at - bounds.topLeft(), list);
    painter.end();
    const QString path = folder.filePath(QStringLiteral("port_list.png"));
    ok = both.save(path) && ok;
    std::printf("%s\n", qPrintable(path));
  }
  forms.Fm_SelPort->OtherPort->hidePopup();
  forms.Fm_SelPort->hide();

  // The Log window after two runs: one that completed, one whose board did not answer.
  std::vector<std::string> lines;
  zq::app::RunLog log([] { return std::chrono::system_clock::now(); }, nullptr);
  for (const bool answered : {true, false}) {
    log.FileChosen("/home/user/projects/blink/build/blink.mot");
    log.Loaded(zq::image::ImageFormat::kSRecord, 1342, 1344);
    log.Planned("/dev/ttyUSB0", {});
    for (const zq::link::Step step : {zq::link::Step::kHandshake, zq::link::Step::kLoader, zq::link::Step::kContents}) {
      log.StepBegun(step, {step == zq::link::Step::kHandshake ? 12 : step == zq::link::Step::kLoader ? 770 : 1428, 0});
      if (!answered && step == zq::link::Step::kContents) {
        log.StepFailed(step);
        log.StepEnded(step, zq::link::StepResult::kFailed);
        break;
      }
      log.StepEnded(step, zq::link::StepResult::kOk);
    }
    log.Ended(answered ? "Programing completed." : "Flash Programming Error (Timeout)", {}, std::nullopt);
  }
  writer.ShowLogWindow(log.Lines());
  ok = Save(*forms.Fm_Log, folder, "log_window.png") && ok;
  forms.Fm_Log->hide();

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
