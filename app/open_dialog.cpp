#include "app/open_dialog.h"

#include <QFileDialog>
#include <QFileInfo>

#include "app/qt_text.h"
#include "app/core/texts.h"

namespace zq::app {

QStringList OpenDialogNameFilters() {
  QStringList filters;
  for (const texts::FileFilter& f : texts::kOpenDialogFilters) {
    // Qt separates patterns with blanks; its file dialog matches them without regard to case,
    // as the patterns "*.MOT" and "*.mot" are meant.
    QString patterns = QString::fromUtf8(f.patterns);
    patterns.replace(QStringLiteral(";"), QStringLiteral(" "));
    filters << QString::fromUtf8(f.shown) + QStringLiteral(" (") + patterns.simplified() + QStringLiteral(")");
  }
  return filters;
}

void ConfigureOpenDialog(QFileDialog& dialog) {
  dialog.setWindowTitle(QString::fromUtf8(texts::kOpenDialogTitle));
  dialog.setAcceptMode(QFileDialog::AcceptOpen);
  dialog.setFileMode(QFileDialog::AnyFile);
  dialog.setOption(QFileDialog::HideNameFilterDetails, true);
  dialog.setNameFilters(OpenDialogNameFilters());
  dialog.selectNameFilter(dialog.nameFilters().front());
  dialog.setSizeGripEnabled(true);
}

std::optional<std::string> RunOpenDialog(QFileDialog& dialog, const std::string& start_name) {
  // Qt's dialog cannot start in a folder that does not exist (it would mangle the path); then it
  // starts with the file's name alone.
  const QFileInfo start(ToQString(start_name));
  dialog.selectFile(start.absoluteDir().exists() ? start.absoluteFilePath() : start.fileName());
  if (dialog.exec() != QDialog::Accepted) return std::nullopt;
  const QStringList chosen = dialog.selectedFiles();
  if (chosen.isEmpty() || chosen.front().isEmpty()) return std::nullopt;
  return FromQString(chosen.front());
}

}  // namespace zq::app
