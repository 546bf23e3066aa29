#include "app/win32/form_look.h"

#include <algorithm>

#include "app/core/texts.h"
#include "app/win32/form_window.h"

namespace zq::app::win32 {

namespace {

std::wstring FromUtf8(const char* text) {
  // The length -1 makes the count include the terminating zero, so "abc" gives 4 and is cut to 3
  // below; 0 means failure and gives an empty string.
  const int length = ::MultiByteToWideChar(CP_UTF8, 0, text, -1, nullptr, 0);
  if (length <= 0) return {};
  std::wstring wide(static_cast<size_t>(length), L'\0');
  ::MultiByteToWideChar(CP_UTF8, 0, text, -1, wide.data(), length);
  wide.resize(static_cast<size_t>(length - 1));
  return wide;
}

int CALLBACK NoteFound(const LOGFONTW*, const TEXTMETRICW*, DWORD, LPARAM found) {
  *reinterpret_cast<bool*>(found) = true;
  return 0;  // one is enough
}

// Whether the system has the face `face` in the character set `charset`.
bool HasFace(HDC dc, const std::wstring& face, BYTE charset) {
  LOGFONTW wanted{};
  wanted.lfCharSet = charset;
  // lfFaceName must keep room for its terminating zero; this check also bounds the copy in
  // FormLogFont.
  if (face.size() >= LF_FACESIZE) return false;
  std::copy(face.begin(), face.end(), wanted.lfFaceName);
  bool found = false;
  ::EnumFontFamiliesExW(dc, &wanted, NoteFound, reinterpret_cast<LPARAM>(&found), 0);
  return found;
}

LOGFONTW FormLogFont() {
  LOGFONTW font{};
  HDC dc = ::GetDC(nullptr);
  bool chosen = false;
  for (const char* family : texts::kFormFontFamilies) {
    const std::wstring face = FromUtf8(family);
    // A face that has Shift-JIS is asked for in it, as the form font is; any other face in its
    // own character set, since asking for Shift-JIS would make the system pick another face.
    for (const BYTE charset : {static_cast<BYTE>(SHIFTJIS_CHARSET), static_cast<BYTE>(DEFAULT_CHARSET)}) {
      if (HasFace(dc, face, charset)) {
        std::copy(face.begin(), face.end(), font.lfFaceName);
        font.lfCharSet = charset;
        chosen = true;
        break;
      }
    }
    if (chosen) break;
  }
  ::ReleaseDC(nullptr, dc);
  if (!chosen) {
    NONCLIENTMETRICSW metrics{};
    metrics.cbSize = sizeof metrics;
    if (::SystemParametersInfoW(SPI_GETNONCLIENTMETRICS, sizeof metrics, &metrics, 0)) font = metrics.lfMessageFont;
  }
  // 12 pixels at 96 DPI: 9 points at every density.
  font.lfHeight = -Scaled(texts::kFormFontPixels, ScreenDpi());
  font.lfWidth = 0;
  font.lfWeight = FW_NORMAL;
  font.lfQuality = DEFAULT_QUALITY;
  return font;
}

}  // namespace

HFONT CreateFormFont() {
  const LOGFONTW font = FormLogFont();
  return ::CreateFontIndirectW(&font);
}

int TextWidth(HFONT font, const std::string& text) {
  HDC dc = ::GetDC(nullptr);
  HGDIOBJ before = ::SelectObject(dc, font);
  SIZE size{};
  ::GetTextExtentPoint32A(dc, text.c_str(), static_cast<int>(text.size()), &size);
  ::SelectObject(dc, before);
  ::ReleaseDC(nullptr, dc);
  return size.cx;
}

HFONT CreateFontFitting(HFONT font, const std::vector<std::string>& texts, int width) {
  LOGFONTW wanted{};
  ::GetObjectW(font, sizeof wanted, &wanted);
  const int pixels = wanted.lfHeight < 0 ? -wanted.lfHeight : Scaled(texts::kFormFontPixels, ScreenDpi());
  HFONT fitting = nullptr;
  for (int size = pixels; size >= 8; --size) {
    if (fitting != nullptr) ::DeleteObject(fitting);
    wanted.lfHeight = -size;
    fitting = ::CreateFontIndirectW(&wanted);
    int widest = 0;
    for (const std::string& text : texts) widest = std::max(widest, TextWidth(fitting, text));
    if (widest <= width) break;
  }
  return fitting;
}

// WM_SETFONT does not hand over ownership, so the font must outlive its use by the windows; only
// controls that exist already get it.
void UseFont(HWND window, HFONT font) {
  ::SendMessageA(window, WM_SETFONT, reinterpret_cast<WPARAM>(font), FALSE);
  for (HWND child = ::GetWindow(window, GW_CHILD); child != nullptr; child = ::GetWindow(child, GW_HWNDNEXT)) {
    ::SendMessageA(child, WM_SETFONT, reinterpret_cast<WPARAM>(font), FALSE);
  }
}

SIZE OuterSizeForClient(SIZE client, DWORD style, DWORD ex_style) {
  // The frame pushes left and top below zero, so the size is a difference: with 3-pixel borders
  // and a 23-pixel caption, 200 x 100 becomes (-3, -26, 203, 103), hence 206 x 129.
  RECT rect{0, 0, client.cx, client.cy};
  ::AdjustWindowRectEx(&rect, style, FALSE, ex_style);
  return SIZE{rect.right - rect.left, rect.bottom - rect.top};
}

void ShowAndBringToFront(HWND window) {
  ::ShowWindow(window, SW_SHOW);
  ::BringWindowToTop(window);
  ::SetForegroundWindow(window);
}

}  // namespace zq::app::win32
