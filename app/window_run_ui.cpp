/*
 * Forwards what a run asks of the desktop to the message boxes, the progress window and Qt's event
 * queue. The state, boxes and progress window are held by reference, so they must outlive this
 * object.
 */
#include "app/window_run_ui.h"

#include <QApplication>

#include "app/modal_boxes.h"
#include "app/progress_window.h"
#include "app/core/shared_state.h"
#include "app/core/texts.h"

namespace zq::app {

WindowRunUi::WindowRunUi(SharedState& state, ModalBoxes& boxes, TForm2& progress)
    : m_state(state), m_boxes(boxes), m_progress(progress) {}

void WindowRunUi::ShowError(const std::string& text) {
  m_boxes.Show({BoxRequest::Kind::kError, texts::kErrorCaption, text});
}

void WindowRunUi::ProcessMessages() { QApplication::processEvents(QEventLoop::AllEvents); }

// Only the value 1 counts as a cancel, and reading the flag does not clear it.
bool WindowRunUi::CancelRequested() { return m_state.cancel_flag == 1; }

void WindowRunUi::SetProgressText(const std::string& text) { m_progress.SetLabelText(text); }

void WindowRunUi::ShowProgress() { m_progress.ShowForm(); }

void WindowRunUi::HideProgress() { m_progress.hide(); }

}  // namespace zq::app
