#pragma once
// The program keeps its texts (port name, file names, messages) as 8-bit strings in the system's
// encoding, spelled as the system spells file names; Qt widgets take QString.

#include <QByteArray>
#include <QFile>
#include <QString>
#include <string>

namespace zq::app {

inline QString ToQString(const std::string& text) {
  return QFile::decodeName(QByteArray(text.data(), static_cast<qsizetype>(text.size())));
}

inline std::string FromQString(const QString& text) { return QFile::encodeName(text).toStdString(); }

}  // namespace zq::app
