#include "app/progress_window.h"

#include <QEvent>
#include <QLabel>
#include <QPushButton>

#include "app/form_look.h"
#include "app/qt_text.h"
#include "app/core/writer_core.h"
#include "app/core/texts.h"

namespace zq::app {

namespace {
constexpr QPoint kPosition(424, 180);
constexpr QSize kClientSize(220, 82);
constexpr QPoint kLabelPosition(8, 24);
}  // namespace

TForm2::TForm2(WriterCore& core, QWidget* owner)
    : QWidget(owner, Qt::Window | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowMinimizeButtonHint |
                         Qt::WindowCloseButtonHint),
      m_core(core) {
  setObjectName(QStringLiteral("Form2"));
  setWindowTitle(QString::fromUtf8(texts::kProgressCaption));
  setWindowIcon(ApplicationIcon());
  setFont(FormFont());
  // A fixed border: the client area keeps its size.
  setFixedSize(kClientSize);
  KeepOuterRect(*this, QRect(kPosition, kClientSize));

  Label1 = new QLabel(this);
  Label1->setObjectName(QStringLiteral("Label1"));
  Label1->setWordWrap(false);
  // File names are shown as they are, never read as markup.
  Label1->setTextFormat(Qt::PlainText);
  Label1->move(kLabelPosition);
  // Where the form font is missing, a wider one stands in; the label's font is then narrowed so
  // that "Sending Flash Memory Contents (100%)" and the other texts of a run are not cut off.
  Label1->setFont(FontFitting(font(), texts::FixedProgressTexts(), kClientSize.width() - kLabelPosition.x()));
  Button1 = new QPushButton(QString::fromUtf8(texts::kCancel), this);
  Button1->setObjectName(QStringLiteral("Button1"));
  Button1->setAutoDefault(false);
  Button1->setGeometry(72, 48, 65, 25);

  connect(Button1, &QPushButton::clicked, this, [this] { m_core.ProgressCancelClick(); });
}

void TForm2::FormActive() {
  if (windowFlags().testFlag(Qt::WindowStaysOnTopHint)) return;
  // Changing the flags of a shown window hides it; it is shown again at once, where it was. The
  // change waits until the activation has been handled.
  QMetaObject::invokeMethod(
      this,
      [this] {
        if (windowFlags().testFlag(Qt::WindowStaysOnTopHint)) return;
        const bool shown = isVisible();
        const QPoint where = pos();
        setWindowFlag(Qt::WindowStaysOnTopHint, true);
        move(where);
        if (shown) show();
      },
      Qt::QueuedConnection);
}

void TForm2::SetLabelText(const std::string& text) {
  Label1->setText(ToQString(text));
  Label1->adjustSize();
}

void TForm2::ShowForm() { ShowAndBringToFront(*this); }

bool TForm2::event(QEvent* event) {
  if (event->type() == QEvent::WindowActivate) FormActive();
  return QWidget::event(event);
}

void TForm2::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  // Every show counts as an activation, also where the window system does not hand the window the
  // focus.
  FormActive();
}

}  // namespace zq::app
