#pragma once
// What the three windows share in their look: the form font and the placement of a window by its
// outer rectangle or by its client area.

#include <windows.h>

#include <string>
#include <vector>

namespace zq::app::win32 {

// The form font when the system has it (with the Shift-JIS character set where the face has it),
// else the first look-alike that it has, else the system's message font; 12 pixels high at 96 DPI
// (9 points) in every case, scaled with the screen's DPI. The caller deletes it.
HFONT CreateFormFont();

// `font` made smaller where needed, down to 8 pixels, so that each of `texts` is at most `width`
// pixels wide; a new font that the caller deletes.
HFONT CreateFontFitting(HFONT font, const std::vector<std::string>& texts, int width);

// The width in pixels of `text` in `font`.
int TextWidth(HFONT font, const std::string& text);

// Gives `window` and each of its child windows `font`.
void UseFont(HWND window, HFONT font);

// The outer size of a window with `style`, `ex_style` (and no menu bar) whose client area is
// `client`.
SIZE OuterSizeForClient(SIZE client, DWORD style, DWORD ex_style);

// Shows a window, or brings it to the front when it is shown already, and makes it the active one.
void ShowAndBringToFront(HWND window);

}  // namespace zq::app::win32
