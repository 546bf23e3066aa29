#pragma once
// The modal message boxes on the screen, as QMessageBox. The core asks for them through the view;
// tests plug in a recorder instead.

#include <memory>

#include "app/core/boxes.h"

class QMessageBox;

namespace zq::app {

// The boxes on the screen: modal for the whole program, centred on the screen.
class QtModalBoxes : public ModalBoxes {
 public:
  void Show(const BoxRequest& box) override;
};

// The QMessageBox for a request, not yet shown (also used to take pictures of the boxes).
std::unique_ptr<QMessageBox> MakeMessageBox(const BoxRequest& box);

}  // namespace zq::app
