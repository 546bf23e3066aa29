#pragma once
// What the three windows share in their look: the form font, the icons and the placement of a
// window by its outer (frame) rectangle.

#include <QFont>
#include <QIcon>
#include <QRect>
#include <QString>
#include <string>
#include <vector>

class QWidget;

namespace zq::app {

// The form font when the system has it, else the first look-alike it has, else the system's general
// font; 12 pixels high in every case.
QFont FormFont();
// The icon of the main window and the progress window, and the port selection dialog's own.
QIcon ApplicationIcon();
QIcon PortDialogIcon();

// Shows a window, or brings it to the front when it is already shown, and makes it the active one.
void ShowAndBringToFront(QWidget& window);

// Places a top-level window so that its frame covers `outer`: at once, and again once the window
// system has framed the window (a window manager adds the frame after the window is shown, so its
// size is not known before). From then on the user may move and resize the window.
void KeepOuterRect(QWidget& window, const QRect& outer);

// The font for a one-line label: `font`, made narrower and then smaller where needed, so that each
// of `texts` is at most `width` pixels wide.
QFont FontFitting(const QFont& font, const std::vector<std::string>& texts, int width);

}  // namespace zq::app
