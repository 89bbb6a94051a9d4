#pragma once
// Where and how big a modal window opens, and where typing goes when it does.
//
// Every modal window of the host opens centred over the window that opened it, inside the
// screen, at least as big as its layout asks (so that every caption shows whole) and with
// the first control to type in focused.

#include <QString>
#include <QStringList>

class QWidget;

namespace afhost {

// Grows `dialog` to its layout's size hint (relaxing a fixed size that would clip its
// captions), caps it at the available screen and moves it centred over `over`'s window
// (over the screen when there is none), kept inside the available screen.
void placeDialog(QWidget& dialog, const QWidget* over);

// Focuses the first enabled, visible control one types in (line edit, text edit, spin box,
// editable combo box) in tab order. A typing control the dialog focused itself keeps the
// focus; without typing controls the dialog's own choice (a default button) stays, else the
// first focusable control gets it. The widget focused, or nullptr.
QWidget* focusFirstInput(QWidget& dialog);

// The visible texts under `root` that do not fit their widget: one
// "<object name>\t<text>\t<text width>\t<room>" entry each. Buttons, labels and check/radio
// buttons are looked at; icon-only tool buttons show no text and are skipped.
QStringList clippedCaptions(const QWidget& root);

// "<x>\t<y>\t<width>\t<height>" of a window's frame in global coordinates.
QString rectText(const QWidget& window);

}  // namespace afhost
