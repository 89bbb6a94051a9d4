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

// Where typing goes when a dialog opens: `chosen`, the control the dialog focused itself
// before it was shown, when it can take the focus; else the first enabled, visible input
// control in tab order (line edit, text edit, spin box, radio button, check box, combo box,
// list; not a button); else the dialog's current focus (a default button); else its first
// focusable control. The widget focused, or nullptr.
QWidget* focusFirstInput(QWidget& dialog, QWidget* chosen = nullptr);

// The visible texts under `root` that do not fit their widget: one
// "<object name>\t<text>\t<text width>\t<room>" entry each. Buttons, labels and check/radio
// buttons are looked at; icon-only tool buttons show no text and are skipped.
QStringList clippedCaptions(const QWidget& root);

// "<x>\t<y>\t<width>\t<height>" of a window's frame in global coordinates.
QString rectText(const QWidget& window);

}  // namespace afhost
