#pragma once
// Where the module's non-modal screens live: the host main window's MDI area.
//
// The framework service names no main window, so the area is found among the
// application's top-level windows (a QMainWindow whose central widget is a QMdiArea).
// Without one (tests, a host without MDI) a screen is shown as a top-level window.

class QMdiArea;
class QWidget;

namespace af {
class TForm;
}

namespace afmodule {

QMdiArea* hostMdiArea();
// The window that `form` is shown in: its MDI sub-window, or the form itself.
QWidget* frameOf(QWidget& form);
// Shows `form` non-modally, as an MDI child when there is an area, and brings its window
// back to the normal state (a minimised or maximised screen is restored).
void showMdiChild(af::TForm& form);

}  // namespace afmodule
