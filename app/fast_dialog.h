#pragma once
// The "Fast and verified" dialog (Settings > "Fast and verified..."): a check box for the fast
// writer and the list of bit rates, run modally. What it shows and what OK stores are the core's.

#include <QDialog>
#include <optional>

#include "app/core/fast_writer.h"

class QCheckBox;
class QComboBox;
class QPushButton;

namespace zq::app {

class TFm_FastWriter : public QDialog {
  Q_OBJECT

 public:
  TFm_FastWriter(const FastWriterForm& form, QWidget* owner);

  QCheckBox* CheckFast = nullptr;
  QComboBox* RateList = nullptr;
  QPushButton* Button1 = nullptr;  // OK
  QPushButton* Button2 = nullptr;  // Cancel

  // The dialog's state now.
  FastWriterAnswer Answer() const;
};

// Runs the dialog modally over `owner`: the state at OK, or nullopt after Cancel or its close button.
std::optional<FastWriterAnswer> RunFastWriterDialog(QWidget* owner, const FastWriterForm& form);

}  // namespace zq::app
