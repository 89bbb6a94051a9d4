#pragma once
// A date field of the filter dialog: a masked line edit (the workstation's date mask) that
// reads what was typed with Consiste::ReadDate, completed from the framework's "now".
// Leaving the field (Tab, Shift+Tab, a click elsewhere) emits exited(); a window switch
// (a message box, another application) does not, so a refusal does not repeat itself.

#include <QDate>
#include <QLineEdit>
#include <QString>

namespace Cli_cmp07601 {

class TDateEditPlus : public QLineEdit {
    Q_OBJECT
  public:
    explicit TDateEditPlus(QWidget* parent = nullptr);

    // No digit typed.
    bool isEmpty() const;
    // The date typed; a null date when the field is empty or its text is no date.
    QDate Date() const;
    // A null date clears the field.
    void setDate(const QDate& date);
    void Clear() { setDate(QDate()); }

    // The field's own check: an empty field or a valid date passes (the text is then
    // written out in full); otherwise the focus returns to the field and "Data inválida."
    // ends the user action.
    void CheckDate();

  signals:
    void exited();

  protected:
    void focusOutEvent(QFocusEvent* event) override;
};

}  // namespace Cli_cmp07601
