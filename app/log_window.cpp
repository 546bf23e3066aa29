/*
 * Shows the log's lines in a read-only text field that fills a window of its own; each update
 * replaces the whole text and then scrolls to its end.
 */
#include "app/log_window.h"

#include <QPlainTextEdit>
#include <QScrollBar>
#include <QVBoxLayout>

#include "app/core/texts.h"
#include "app/form_look.h"
#include "app/qt_text.h"

namespace zq::app {

namespace {
// Below the main window, wide enough for a run's lines with a deep path.
const QRect kOuterRect(449, 300, 560, 320);
}  // namespace

TFm_Log::TFm_Log(QWidget* owner) : QWidget(owner, Qt::Window) {
  setObjectName(QStringLiteral("Fm_Log"));
  setWindowTitle(QString::fromUtf8(texts::kLogCaption));
  setWindowIcon(ApplicationIcon());
  setFont(FormFont());
  Memo1 = new QPlainTextEdit(this);
  Memo1->setObjectName(QStringLiteral("Memo1"));
  Memo1->setReadOnly(true);
  Memo1->setLineWrapMode(QPlainTextEdit::NoWrap);
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->addWidget(Memo1);
  KeepOuterRect(*this, kOuterRect);
}

// Nothing is appended: the caller passes the complete log each time, and an empty list clears the
// field.
void TFm_Log::SetLines(const std::vector<std::string>& lines) {
  QStringList text;
  for (const std::string& line : lines) text << ToQString(line);
  Memo1->setPlainText(text.join(QLatin1Char('\n')));
  // Must follow setPlainText, as the maximum depends on the new text.
  Memo1->verticalScrollBar()->setValue(Memo1->verticalScrollBar()->maximum());
}

}  // namespace zq::app
