#include "app/win32/form_window.h"

namespace zq::app::win32 {

bool RegisterFormClass(HINSTANCE instance, const char* name, WNDPROC procedure, HICON icon, HICON small_icon) {
  WNDCLASSEXA form{};
  form.cbSize = sizeof form;
  form.lpfnWndProc = procedure;
  form.hInstance = instance;
  form.hIcon = icon;
  form.hIconSm = small_icon;
  form.hCursor = ::LoadCursorA(nullptr, IDC_ARROW);
  // A system colour used as a class background is passed as its index plus 1.
  form.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_BTNFACE + 1);
  form.lpszClassName = name;
  return ::RegisterClassExA(&form) != 0;
}

int ScreenDpi() {
  HDC screen = ::GetDC(nullptr);
  const int dpi = screen != nullptr ? ::GetDeviceCaps(screen, LOGPIXELSY) : kDesignDpi;
  if (screen != nullptr) ::ReleaseDC(nullptr, screen);
  return dpi > 0 ? dpi : kDesignDpi;
}

int Scaled(int pixels, int dpi) { return ::MulDiv(pixels, dpi, kDesignDpi); }

Box Scaled(Box box, int dpi) {
  return Box{Scaled(box.left, dpi), Scaled(box.top, dpi), Scaled(box.width, dpi), Scaled(box.height, dpi)};
}

SIZE Scaled(SIZE size, int dpi) { return SIZE{Scaled(size.cx, dpi), Scaled(size.cy, dpi)}; }

POINT Scaled(POINT point, int dpi) { return POINT{Scaled(point.x, dpi), Scaled(point.y, dpi)}; }

HWND CreateControl(HWND parent, const char* kind, const char* text, DWORD style, Box box, int id) {
  box = Scaled(box, ScreenDpi());
  return ::CreateWindowExA(0, kind, text, WS_CHILD | WS_VISIBLE | style, box.left, box.top, box.width, box.height,
                           parent, reinterpret_cast<HMENU>(static_cast<INT_PTR>(id)),
                           reinterpret_cast<HINSTANCE>(::GetWindowLongPtrA(parent, GWLP_HINSTANCE)), nullptr);
}

}  // namespace zq::app::win32
