#pragma once
// What the phases of a run see of the desktop program: error boxes, the message pump, the cancel
// flag and the progress window.

#include <string>

#include "link/run_ui.h"

namespace zq::app {

class ModalBoxes;
class TForm2;
struct SharedState;

class WindowRunUi : public link::RunUi {
 public:
  WindowRunUi(SharedState& state, ModalBoxes& boxes, TForm2& progress);

  // An error box with the error caption; returns when dismissed.
  void ShowError(const std::string& text) override;
  // Handles all waiting window messages once; the progress window's Cancel may run here.
  void ProcessMessages() override;
  bool CancelRequested() override;
  void SetProgressText(const std::string& text) override;
  void ShowProgress() override;
  void HideProgress() override;

 private:
  SharedState& m_state;
  ModalBoxes& m_boxes;
  TForm2& m_progress;
};

}  // namespace zq::app
