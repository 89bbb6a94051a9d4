#pragma once
// Where an operator left a screen: its frame in the MDI area (or maximised) and the column
// widths of its grids, per operator and screen code, in a file of their own (setting
// "layout/file", by default "telas.ini" in the user's configuration directory). A screen
// without a stored layout opens maximised with its designed widths.

#include <QString>

class QMdiSubWindow;
class QWidget;

namespace afhost {

class ScreenLayout {
  public:
    ScreenLayout(QString file, QString operador);
    static QString defaultFile();

    // Stores the layout of `sub` (its screen's code names it); nothing for a screen without one.
    void save(const QMdiSubWindow& sub) const;
    // Applies a stored layout; false (nothing changed) when there is none.
    bool restore(QMdiSubWindow& sub) const;
    // Forgets the stored layout and gives the screen its designed one back (maximised).
    void reset(QMdiSubWindow& sub) const;

  private:
    QString group(const QWidget& form) const;

    QString file_;
    QString operador_;
};

}  // namespace afhost
