#pragma once
// The link between a Win32 window and the C++ object of its form: the window class's procedure
// hands every message to the form's Handle. Each form registers its own window class, named as its
// form class (TVEVUROD, TFm_SelPort, TForm2).

#include <windows.h>

namespace zq::app {
class WriterCore;
}

namespace zq::app::win32 {

// What every form has: the core it forwards to and its window, attached while the window is made.
class Form {
 public:
  explicit Form(WriterCore& core) : m_core(core) {}
  Form(const Form&) = delete;
  Form& operator=(const Form&) = delete;

  HWND Window() const { return m_window; }
  void Attach(HWND window) { m_window = window; }

 protected:
  ~Form() = default;

  WriterCore& m_core;
  HWND m_window = nullptr;
};

// The window procedure of a form class derived from Form, which has
// `LRESULT Handle(UINT, WPARAM, LPARAM)`. The form object is the creation parameter.
template <class Derived>
LRESULT CALLBACK FormProc(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
  if (message == WM_NCCREATE) {
    auto* form = static_cast<Derived*>(reinterpret_cast<CREATESTRUCTA*>(lparam)->lpCreateParams);
    ::SetWindowLongPtrA(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(form));
    form->Attach(window);
  }
  auto* form = reinterpret_cast<Derived*>(::GetWindowLongPtrA(window, GWLP_USERDATA));
  if (form == nullptr) return ::DefWindowProcA(window, message, wparam, lparam);
  return form->Handle(message, wparam, lparam);
}

// Registers the window class `name` with the button-face background, the normal pointer and the
// given icons. False when it could not be registered.
bool RegisterFormClass(HINSTANCE instance, const char* name, WNDPROC procedure, HICON icon, HICON small_icon);

// A control's place in its window's client area, in pixels.
struct Box {
  int left, top, width, height;
};

// The screen's pixels per inch. The program declares itself DPI-aware (its manifest), so the system
// does not stretch its windows: they are laid out at this density instead. Every place and size
// below is given at 96 DPI, where it stays exact, and scaled by ScreenDpi() / 96.
inline constexpr int kDesignDpi = 96;
int ScreenDpi();
int Scaled(int pixels, int dpi);
Box Scaled(Box box, int dpi);
SIZE Scaled(SIZE size, int dpi);
POINT Scaled(POINT point, int dpi);

// A child control of `parent`: `kind` is a system window class (BUTTON, STATIC, COMBOBOX); `box` is
// at 96 DPI and scaled to the screen's.
HWND CreateControl(HWND parent, const char* kind, const char* text, DWORD style, Box box, int id);

}  // namespace zq::app::win32
