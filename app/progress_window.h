#pragma once
// The progress window: shows what a run is doing (Label1) and offers Cancel. Once it has been
// active it stays above all other windows for the rest of the program run.

#include <QWidget>
#include <string>

class QLabel;
class QPushButton;
class QShowEvent;

namespace zq::app {

class WriterCore;

class TForm2 : public QWidget {
  Q_OBJECT

 public:
  TForm2(WriterCore& core, QWidget* owner);

  QLabel* Label1 = nullptr;
  QPushButton* Button1 = nullptr;  // Cancel

  // Activation: makes the window topmost (nothing undoes this).
  void FormActive();

  // Label1's text; the label grows with it and is cut off at the window's right edge. Its font is
  // narrow enough for every fixed text of a run to fit inside the window.
  void SetLabelText(const std::string& text);
  // Shows the window and brings it to the front.
  void ShowForm();

 protected:
  bool event(QEvent* event) override;
  void showEvent(QShowEvent* event) override;

 private:
  WriterCore& m_core;
};

}  // namespace zq::app
