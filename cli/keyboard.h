#pragma once
// Standard input for the serial monitor: a terminal's (or Windows console's) keyboard in raw mode,
// so that every key goes to the board as it is typed, or whatever a pipe or a file holds. One
// backend per platform (keyboard_posix.cpp, keyboard_win32.cpp).

#include <memory>
#include <string>

namespace zq::cli {

// The keys that end the monitor when a person types them: Ctrl-] and Ctrl-C.
inline constexpr char kQuitKey = 0x1D;
inline constexpr char kInterruptKey = 0x03;

struct KeyboardInput {
  std::string bytes;   // what came since the last read, in order
  bool ended = false;  // standard input has come to its end: nothing more will come
};

class Keyboard {
 public:
  virtual ~Keyboard() = default;
  // What is there now; never waits.
  virtual KeyboardInput Read() = 0;
  // True for a person at a terminal or console, whose Ctrl-] and Ctrl-C quit the monitor; false
  // for a pipe or a file, whose bytes all go to the board.
  virtual bool Interactive() const = 0;
};

// Standard input. A terminal is put into raw mode (no line editing, no echo, no signal keys; the
// output side keeps its settings) until the object goes, and gets its settings back also when a
// signal ends the program (cli/cancel.h).
std::unique_ptr<Keyboard> OpenStandardInput();

}  // namespace zq::cli
