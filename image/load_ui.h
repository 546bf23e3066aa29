#pragma once
// What the two loads need of a user interface: one modal error box and the message pump.

#include <functional>
#include <string>

namespace zq::image {

// A modal error box with a single OK button; ShowError returns once the user has dismissed it.
class ErrorBox {
 public:
  virtual ~ErrorBox() = default;
  virtual void ShowError(const std::string& text) = 0;
};

// Handles all waiting window messages once, then returns. The S-record load calls it after each
// line that does not end the reading.
using MessagePump = std::function<void()>;

}  // namespace zq::image
