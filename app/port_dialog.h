#pragma once
// The port selection dialog: a modeless window where the user picks one of four serial ports, or
// any other under "Other:". Its rules are the core's; the dialog forwards activation and clicks.

#include <QWidget>
#include <string>
#include <vector>

class QButtonGroup;
class QComboBox;
class QGroupBox;
class QPushButton;
class QRadioButton;
class QShowEvent;

namespace zq::app {

class WriterCore;

class TFm_SelPort : public QWidget {
  Q_OBJECT

 public:
  TFm_SelPort(WriterCore& core, QWidget* owner);

  QGroupBox* RadioGroup1 = nullptr;
  QPushButton* Button1 = nullptr;  // OK
  QPushButton* Button2 = nullptr;  // Cancel
  // "Other:" and its editable list of the ports present.
  QRadioButton* OtherItem = nullptr;
  QComboBox* OtherPort = nullptr;

  // The radio group's selected item (4 for "Other:"), -1 when none is selected.
  int ItemIndex() const;
  void SetItemIndex(int index);
  void SetOtherPort(const std::string& text, const std::vector<std::string>& choices);
  void SetOtherPortText(const std::string& text);

 protected:
  bool event(QEvent* event) override;
  // The arrow keys on the radio items.
  bool eventFilter(QObject* watched, QEvent* event) override;
  void showEvent(QShowEvent* event) override;

 private:
  WriterCore& m_core;
  QButtonGroup* m_items = nullptr;
};

}  // namespace zq::app
