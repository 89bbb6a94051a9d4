#pragma once
// The busy indicator: a small frameless window with a text, shown over the main window
// while a server call or a long task runs. Activations nest; the window shows the text of
// the innermost one and hides when the outermost one ends.

#include <QString>
#include <QStringList>
#include <QWidget>

class QLabel;

namespace afhost {

class BusyWindow : public QWidget {
    Q_OBJECT
  public:
    explicit BusyWindow(QWidget* anchor = nullptr);

    // kind 0 connecting, 1 server call, 6 list data; `text` replaces the kind's text.
    void activate(int kind, const QString& text = {});
    void deactivate();

    int depth() const { return int(texts_.size()); }
    QString currentText() const;

    static QString defaultText(int kind);

  private:
    void refresh();

    QWidget* anchor_;
    QLabel* label_;
    QStringList texts_;
};

}  // namespace afhost
