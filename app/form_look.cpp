#include "app/form_look.h"

#include <QFontDatabase>
#include <QWidget>

#include "app/core/texts.h"

namespace zq::app {

QFont FormFont() {
  const QStringList installed = QFontDatabase::families();
  QFont font = QFontDatabase::systemFont(QFontDatabase::GeneralFont);
  for (const char* family : texts::kFormFontFamilies) {
    const QString name = QString::fromUtf8(family);
    if (installed.contains(name, Qt::CaseInsensitive)) {
      font.setFamilies({name});
      break;
    }
  }
  font.setPixelSize(texts::kFormFontPixels);
  return font;
}

QIcon ApplicationIcon() { return QIcon(QStringLiteral(":/zq5826/icons/zq5826.png")); }

QIcon PortDialogIcon() {
  QIcon icon;
  icon.addFile(QStringLiteral(":/zq5826/icons/port16.png"), QSize(16, 16));
  icon.addFile(QStringLiteral(":/zq5826/icons/port32.png"), QSize(32, 32));
  return icon;
}

void ShowAndBringToFront(QWidget& window) {
  window.show();
  window.raise();
  window.activateWindow();
}

void PlaceByOuterRect(QWidget& window, const QRect& outer) {
  // The frame's width is what the frame geometry adds to the client area (0 until the window
  // system has framed the window).
  const QSize frame = window.frameGeometry().size() - window.geometry().size();
  window.resize(outer.size() - frame);
  window.move(outer.topLeft());
}

}  // namespace zq::app
