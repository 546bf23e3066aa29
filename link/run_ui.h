#pragma once
// The only operations of a user interface that the phases of a run call. The desktop program
// implements them with its windows, the command line with the terminal, the tests with a recorder.
// Everything runs on one thread.

#include <cstdint>
#include <string>

#include "image/load_ui.h"

namespace zq::link {

class RunUi : public image::ErrorBox {
 public:
  // ShowError (from ErrorBox): modal error box; returns when dismissed.
  // Handles all waiting window messages once (the progress window's Cancel may run here).
  virtual void ProcessMessages() = 0;
  // True when the shared cancel flag is 1.
  virtual bool CancelRequested() = 0;
  // The progress window's text (Label1).
  virtual void SetProgressText(const std::string& text) = 0;
  virtual void ShowProgress() = 0;
  virtual void HideProgress() = 0;
  // The phase has found a byte that answers nothing it asked for (a doubled or an early answer: the
  // line is out of step with the board); its one message follows. Nothing to do by default.
  virtual void ExtraAnswer(std::uint8_t /*byte*/) {}
};

}  // namespace zq::link
