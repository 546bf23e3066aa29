#pragma once
// The modal message boxes of the desktop program, as the core asks for them. A front end shows them
// with its toolkit; tests record them.

#include <string>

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

}  // namespace zq::app
