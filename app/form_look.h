#pragma once
// What the three windows share in their look: the form font, the icons and the placement of a
// window by its outer (frame) rectangle.

#include <QFont>
#include <QIcon>
#include <QRect>
#include <QString>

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

// Places a top-level window so that its frame covers `outer`. Call it once before the first show and
// again from the first showEvent, when the platform knows the frame's width.
void PlaceByOuterRect(QWidget& window, const QRect& outer);

}  // namespace zq::app
