// Standard input on Windows: a console is read as key events (no line input, no echo, Ctrl-C as a
// key rather than a signal), each key's character in UTF-8. Arrow keys and the editing keys arrive
// as the escape sequences a board's shell knows: the console's virtual-terminal input gives them
// where it is there, and a key without a character is given its sequence here where it is not
// (Wine's console).
// A pipe, a file or the NUL device is read on a thread of its own, which waits in ReadFile: asking a
// pipe how much it holds (PeekNamedPipe) is not given everywhere (Wine refuses it for the pipes of a
// POSIX parent), and a read that waits must not hold the monitor up.
#include <windows.h>

#include <csignal>
#include <memory>
#include <mutex>
#include <thread>

#include "cli/cancel.h"
#include "cli/keyboard.h"
#include "image/wide_text.h"

namespace zq::cli {
namespace {

// The console's input mode before raw mode, for the path that ends the program at once.
HANDLE g_input = INVALID_HANDLE_VALUE;
DWORD g_saved_mode = 0;
UINT g_saved_code_page = 0;
volatile std::sig_atomic_t g_raw = 0;

void RestoreConsole() {
  if (!g_raw) return;
  SetConsoleMode(g_input, g_saved_mode);
  if (g_saved_code_page != 0) SetConsoleCP(g_saved_code_page);
}

// Standard input that is not a console, read as it comes by a thread that outlives the keyboard if
// it must: the thread may wait in ReadFile until the program ends, so what it shares lives as long
// as it does.
class InputReader {
 public:
  static std::shared_ptr<InputReader> Start(HANDLE input) {
    auto reader = std::make_shared<InputReader>();
    std::thread([reader, input] { reader->ReadUntilTheEnd(input); }).detach();
    return reader;
  }
  // The bytes read since the last call; `ended` once the input has come to its end.
  std::string Take(bool& ended) {
    const std::lock_guard lock(mutex_);
    std::string out;
    out.swap(bytes_);
    ended = ended_ && out.empty();
    return out;
  }

 private:
  void ReadUntilTheEnd(HANDLE input) {
    for (;;) {
      char buffer[256];
      DWORD n = 0;
      const bool read = ReadFile(input, buffer, sizeof buffer, &n, nullptr) != 0;
      const std::lock_guard lock(mutex_);
      if (!read || n == 0) {
        ended_ = true;  // the end of a file or of the NUL device, or a pipe whose writer closed it
        return;
      }
      bytes_.append(buffer, n);
    }
  }

  std::mutex mutex_;
  std::string bytes_;
  bool ended_ = false;
};

// The escape sequence of a key that has no character, or null.
const char* KeySequence(WORD virtual_key) {
  switch (virtual_key) {
    case VK_UP: return "\x1b[A";
    case VK_DOWN: return "\x1b[B";
    case VK_RIGHT: return "\x1b[C";
    case VK_LEFT: return "\x1b[D";
    case VK_HOME: return "\x1b[H";
    case VK_END: return "\x1b[F";
    case VK_DELETE: return "\x1b[3~";
    default: return nullptr;
  }
}

class Win32Keyboard final : public Keyboard {
 public:
  Win32Keyboard() : input_(GetStdHandle(STD_INPUT_HANDLE)) {
    if (input_ == INVALID_HANDLE_VALUE || input_ == nullptr) {
      ended_ = true;
      return;
    }
    DWORD mode = 0;
    if (GetConsoleMode(input_, &mode)) {
      g_input = input_;
      g_saved_mode = mode;
      g_raw = 1;
      SetTerminalRestore(RestoreConsole);
      const DWORD raw = mode & ~static_cast<DWORD>(ENABLE_LINE_INPUT | ENABLE_ECHO_INPUT | ENABLE_PROCESSED_INPUT);
      // Consoles before Windows 10 refuse virtual-terminal input: keys without a character are
      // then left out.
      if (!SetConsoleMode(input_, raw | ENABLE_VIRTUAL_TERMINAL_INPUT)) SetConsoleMode(input_, raw);
      // Keys come as UTF-16; a console that reads a terminal's bytes (Wine's) makes them UTF-16 by
      // its input code page, which is UTF-8 while the monitor runs.
      const UINT code_page = GetConsoleCP();
      if (code_page != 0 && code_page != CP_UTF8 && SetConsoleCP(CP_UTF8)) g_saved_code_page = code_page;
      console_ = true;
      return;
    }
    reader_ = InputReader::Start(input_);
  }
  ~Win32Keyboard() override {
    if (!console_) return;
    RestoreConsole();
    g_raw = 0;
    SetTerminalRestore(nullptr);
  }
  Win32Keyboard(const Win32Keyboard&) = delete;
  Win32Keyboard& operator=(const Win32Keyboard&) = delete;

  KeyboardInput Read() override {
    KeyboardInput input;
    if (!ended_) {
      if (console_) {
        ReadConsoleKeys(input.bytes);
      } else {
        input.bytes = reader_->Take(ended_);
      }
    }
    input.ended = ended_;
    return input;
  }

  bool Interactive() const override { return console_; }

 private:
  void ReadConsoleKeys(std::string& out) {
    // A look that does not wait. Wine's console reads its terminal only for a wait or a read, so
    // without it the count below would stay 0 there.
    WaitForSingleObject(input_, 0);
    DWORD waiting = 0;
    if (!GetNumberOfConsoleInputEvents(input_, &waiting)) {
      ended_ = true;
      return;
    }
    // The keys' UTF-16 units, from a first half of a character that came last time on.
    std::u16string units = std::move(pending_);
    pending_.clear();
    while (waiting > 0) {
      INPUT_RECORD records[64];
      DWORD n = 0;
      if (!ReadConsoleInputW(input_, records, waiting < 64 ? waiting : 64, &n) || n == 0) break;
      waiting -= n < waiting ? n : waiting;
      for (DWORD i = 0; i < n; ++i) {
        if (records[i].EventType != KEY_EVENT) continue;
        const KEY_EVENT_RECORD& key = records[i].Event.KeyEvent;
        if (!key.bKeyDown) continue;
        wchar_t unit = key.uChar.UnicodeChar;
        // Ctrl-] where the keyboard layout gives it no character.
        const bool ctrl = (key.dwControlKeyState & (LEFT_CTRL_PRESSED | RIGHT_CTRL_PRESSED)) != 0;
        if (unit == 0 && ctrl && key.wVirtualKeyCode == VK_OEM_6) unit = static_cast<wchar_t>(kQuitKey);
        const char* sequence = unit == 0 ? KeySequence(key.wVirtualKeyCode) : nullptr;
        if (unit == 0 && sequence == nullptr) continue;  // Shift, Ctrl and the like alone
        for (WORD r = 0; r < (key.wRepeatCount > 0 ? key.wRepeatCount : 1); ++r) {
          if (sequence != nullptr) {
            for (const char* c = sequence; *c != 0; ++c) units += static_cast<char16_t>(*c);
          } else {
            units += static_cast<char16_t>(unit);
          }
        }
      }
    }
    // A character outside the first plane comes as two units, possibly in two looks.
    if (!units.empty() && units.back() >= 0xD800 && units.back() <= 0xDBFF) {
      pending_ = units.substr(units.size() - 1);
      units.pop_back();
    }
    out += image::Utf8FromUtf16(units);
  }

  HANDLE input_;
  bool console_ = false;
  std::shared_ptr<InputReader> reader_;
  bool ended_ = false;
  std::u16string pending_;
};

}  // namespace

std::unique_ptr<Keyboard> OpenStandardInput() { return std::make_unique<Win32Keyboard>(); }

}  // namespace zq::cli
