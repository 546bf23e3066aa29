#pragma once
// Every modal message box of the desktop program goes through this interface, so that tests can
// record and answer the boxes. The real implementation shows a QMessageBox.

#include <memory>
#include <string>

class QMessageBox;

namespace zq::app {

// Caption and text are 8-bit texts in the system's encoding, as the rest of the program's texts.
struct BoxRequest {
  enum class Kind {
    kError,        // the error (stop) icon
    kInformation,  // no icon
  };
  Kind kind = Kind::kError;
  std::string caption;
  std::string text;  // lines may be separated by "\r", "\n" or "\r\n"
  friend bool operator==(const BoxRequest&, const BoxRequest&) = default;
};

class ModalBoxes {
 public:
  virtual ~ModalBoxes() = default;
  // Shows the box (modal, one OK button) and returns once it has been dismissed.
  virtual void Show(const BoxRequest& box) = 0;
};

// The boxes on the screen: modal for the whole program, centred on the screen.
class QtModalBoxes : public ModalBoxes {
 public:
  void Show(const BoxRequest& box) override;
};

// The boxes of the main window: passed on to `boxes` until the program starts ending (the main window
// closed while a run goes on); from then on every box closes at once, without waiting for the user.
class BoxesUntilEnd : public ModalBoxes {
 public:
  explicit BoxesUntilEnd(ModalBoxes* boxes) : m_boxes(boxes) {}
  void Show(const BoxRequest& box) override {
    if (!m_dismiss && m_boxes != nullptr) m_boxes->Show(box);
  }
  void DismissFromNowOn() { m_dismiss = true; }

 private:
  ModalBoxes* m_boxes;
  bool m_dismiss = false;
};

// The QMessageBox for a request, not yet shown (also used to take pictures of the boxes).
std::unique_ptr<QMessageBox> MakeMessageBox(const BoxRequest& box);

}  // namespace zq::app
