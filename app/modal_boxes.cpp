#include "app/modal_boxes.h"

#include <QMessageBox>
#include <QString>

#include "app/qt_text.h"

namespace zq::app {

std::unique_ptr<QMessageBox> MakeMessageBox(const BoxRequest& box) {
  auto message = std::make_unique<QMessageBox>();
  message->setIcon(box.kind == BoxRequest::Kind::kError ? QMessageBox::Critical : QMessageBox::NoIcon);
  message->setWindowTitle(ToQString(box.caption));
  // A Qt label breaks lines only at line feeds; a lone carriage return separates lines as well.
  QString text = ToQString(box.text);
  text.replace(QStringLiteral("\r\n"), QStringLiteral("\n")).replace(QChar('\r'), QChar('\n'));
  message->setText(text);
  message->setTextFormat(Qt::PlainText);
  message->setStandardButtons(QMessageBox::Ok);
  message->setWindowModality(Qt::ApplicationModal);
  return message;
}

void QtModalBoxes::Show(const BoxRequest& box) {
  // Without a parent the box is centred on the screen.
  MakeMessageBox(box)->exec();
}

}  // namespace zq::app
