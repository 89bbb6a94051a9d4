/*
 * Edits a date through an input mask and turns the typed text into a QDate, with the current day
 * as the reference for completing it. Date() reads without complaint, while CheckDate() refuses
 * bad text and rewrites good text in full. The field does not check itself on exit: it emits
 * exited() and leaves the call of CheckDate() to its user.
 */
#include "filter/TDateEditPlus.h"

#include "platform/dataset/EditMask.h"
#include "platform/framework/Consiste.h"
#include "platform/framework/Framework.h"

#include <QFocusEvent>
#include <QRegularExpression>

namespace Cli_cmp07601 {

namespace {

std::optional<QDate> readTyped(const QString& text) {
    return Consiste::ReadDate(text, af::Framework::instance().now().date());
}

}  // namespace

TDateEditPlus::TDateEditPlus(QWidget* parent) : QLineEdit(parent) {
    // The same mask mechanism as the grids' editors: "__/__/____" to type into.
    setInputMask(af::parseEditMask(Consiste::DateMask()).inputMask());
}

bool TDateEditPlus::isEmpty() const {
    static const QRegularExpression digit(QStringLiteral("\\d"));
    // The mask's slashes are part of text(), so an untouched field is not an empty string; only a
    // digit shows that something was typed.
    return !text().contains(digit);
}

QDate TDateEditPlus::Date() const {
    if (isEmpty()) return {};
    return readTyped(text()).value_or(QDate());
}

void TDateEditPlus::setDate(const QDate& date) {
    if (date.isValid())
        setText(date.toString(QStringLiteral("dd/MM/yyyy")));
    else
        clear();
}

void TDateEditPlus::CheckDate() {
    if (isEmpty()) return;
    const auto date = readTyped(text());
    if (!date) {
        // The focus moves first because MensErro ends the user action, so nothing after it runs
        // for a bad date.
        setFocus(Qt::OtherFocusReason);
        Consiste::MensErro(QStringLiteral("Data inválida."), true);
    }
    setDate(*date);
}

void TDateEditPlus::focusOutEvent(QFocusEvent* event) {
    QLineEdit::focusOutEvent(event);
    // A popup, such as the field's context menu, borrows the focus and does not count as leaving.
    if (event->reason() != Qt::ActiveWindowFocusReason && event->reason() != Qt::PopupFocusReason)
        emit exited();
}

}  // namespace Cli_cmp07601
