#include "app/form_look.h"

#include <QEvent>
#include <QFontDatabase>
#include <QFontMetrics>
#include <algorithm>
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

namespace {

// The frame's size is what the frame geometry adds to the client area (nothing until the window
// system has framed the window).
QSize FrameSize(const QWidget& window) { return window.frameGeometry().size() - window.geometry().size(); }

void PlaceByOuterRect(QWidget& window, const QRect& outer) {
  const QSize client = outer.size() - FrameSize(window);
  // A window of fixed size keeps its client area; only its position follows the frame.
  if (window.minimumSize() != window.maximumSize()) window.resize(client);
  window.move(outer.topLeft());
}

// Places the window again at the first show, move or resize after which it has a frame; a window
// system without frames leaves the first placement as it is.
class OuterRectKeeper : public QObject {
 public:
  OuterRectKeeper(QWidget& window, const QRect& outer) : QObject(&window), m_window(window), m_outer(outer) {
    window.installEventFilter(this);
  }
  bool eventFilter(QObject*, QEvent* event) override {
    const QEvent::Type type = event->type();
    if ((type == QEvent::Show || type == QEvent::Move || type == QEvent::Resize) && !FrameSize(m_window).isNull()) {
      m_window.removeEventFilter(this);
      PlaceByOuterRect(m_window, m_outer);
      deleteLater();
    }
    return false;
  }

 private:
  QWidget& m_window;
  QRect m_outer;
};

}  // namespace

void KeepOuterRect(QWidget& window, const QRect& outer) {
  PlaceByOuterRect(window, outer);
  new OuterRectKeeper(window, outer);
}

QFont FontFitting(const QFont& font, const std::vector<std::string>& texts, int width) {
  const auto widest = [&texts](const QFont& f) {
    const QFontMetrics metrics(f);
    int most = 0;
    for (const std::string& text : texts)
      most = std::max(most, metrics.horizontalAdvance(QString::fromStdString(text)));
    return most;
  };
  QFont fitting = font;
  for (const int stretch : {QFont::Unstretched, QFont::SemiCondensed, QFont::Condensed}) {
    fitting.setStretch(stretch);
    if (widest(fitting) <= width) return fitting;
  }
  // Still too wide: smaller characters, down to 8 pixels.
  for (int pixels = font.pixelSize() - 1; pixels >= 8; --pixels) {
    fitting.setPixelSize(pixels);
    if (widest(fitting) <= width) return fitting;
  }
  return fitting;
}

}  // namespace zq::app
