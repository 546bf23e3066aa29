#pragma once
// The port selection dialog: a modeless window where the user picks one of four serial ports.
// It changes the port name only on OK; the selected port index is its working value.

#include <QWidget>

class QButtonGroup;
class QGroupBox;
class QPushButton;
class QShowEvent;

namespace zq::app {

struct SharedState;

class TFm_SelPort : public QWidget {
  Q_OBJECT

 public:
  TFm_SelPort(SharedState& state, QWidget* owner);

  QGroupBox* RadioGroup1 = nullptr;
  QPushButton* Button1 = nullptr;  // OK
  QPushButton* Button2 = nullptr;  // Cancel

  // Activation: selects the item of the port name when it is one of "COM1".."COM4".
  void Form_Active();
  // A radio item was selected: it becomes the selected port index.
  void RadioGroup1Click();
  // OK: the selected port index sets the port name ("COM1".."COM4"); then hides the dialog.
  void Button1Click();
  // Cancel: hides the dialog; the port name stays, the selection is kept.
  void Button2Click();

  // The radio group's selected item, -1 when none is selected.
  int ItemIndex() const;
  void SetItemIndex(int index);
  // Shows the dialog (modeless) and brings it to the front.
  void ShowForm();

 protected:
  bool event(QEvent* event) override;
  void showEvent(QShowEvent* event) override;

 private:
  SharedState& m_state;
  QButtonGroup* m_items = nullptr;
  bool m_placed = false;
};

}  // namespace zq::app
