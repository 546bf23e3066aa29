#include "app/writer_app.h"

#include <QApplication>

#include "app/form_look.h"
#include "app/main_window.h"
#include "app/port_dialog.h"
#include "app/progress_window.h"
#include "app/core/texts.h"
#include "app/settings/registry.h"
#include "link/loader.h"

namespace zq::app {

AppServices ProgramServices(SharedState& state, ModalBoxes& boxes) {
  AppServices services;
  services.state = &state;
  services.boxes = &boxes;
  services.registry = OpenUserRegistry;
  services.fill_loader_image = link::FillLoaderImage;
  return services;
}

WriterApplication::WriterApplication(const AppServices& services) {
  QApplication::setApplicationName(QString::fromUtf8(texts::kApplicationTitle));
  QApplication::setWindowIcon(ApplicationIcon());
  // The program ends when the main window closes, not when its last window happens to be hidden.
  QApplication::setQuitOnLastWindowClosed(false);

  m_main = std::make_unique<TVEVUROD>(services, m_forms);
  m_forms.VEVUROD = m_main.get();
  m_forms.Fm_SelPort = new TFm_SelPort(*services.state, m_main.get());
  m_forms.Form2 = new TForm2(*services.state, m_main.get());
}

WriterApplication::~WriterApplication() = default;

void WriterApplication::ShowMainWindow() { m_main->show(); }

int WriterApplication::Run() {
  ShowMainWindow();
  return QApplication::exec();
}

}  // namespace zq::app
