#pragma once
// The Log window TFm_Log (Settings > "Log..."): what happened in each run, as read-only text with the
// latest run at the end. Modeless and resizable; its close button only hides it.

#include <QWidget>
#include <string>
#include <vector>

class QPlainTextEdit;

namespace zq::app {

class TFm_Log : public QWidget {
  Q_OBJECT

 public:
  explicit TFm_Log(QWidget* owner);

  QPlainTextEdit* Memo1 = nullptr;

  // The log's lines; the last one is brought into view.
  void SetLines(const std::vector<std::string>& lines);
};

}  // namespace zq::app
