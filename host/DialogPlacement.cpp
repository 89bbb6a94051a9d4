#include "host/DialogPlacement.h"

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QAbstractSpinBox>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QGuiApplication>
#include <QLabel>
#include <QLayout>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QRadioButton>
#include <QScreen>
#include <QStyle>
#include <QStyleOptionButton>
#include <QTextEdit>
#include <QToolButton>

#include <algorithm>

namespace afhost {

namespace {

bool isTypingControl(const QWidget* w) {
    if (!w) return false;
    if (auto* e = qobject_cast<const QLineEdit*>(w)) return !e->isReadOnly();
    if (auto* e = qobject_cast<const QPlainTextEdit*>(w)) return !e->isReadOnly();
    if (auto* e = qobject_cast<const QTextEdit*>(w)) return !e->isReadOnly();
    if (auto* s = qobject_cast<const QAbstractSpinBox*>(w)) return !s->isReadOnly();
    if (auto* c = qobject_cast<const QComboBox*>(w)) return c->isEditable();
    return false;
}

// A control that takes the operator's input: a typing control, a choice (radio button,
// check box, combo box) or a list; not a push or tool button and not a bare scroll area.
bool isInputControl(const QWidget* w) {
    return isTypingControl(w) || qobject_cast<const QRadioButton*>(w) ||
           qobject_cast<const QCheckBox*>(w) || qobject_cast<const QComboBox*>(w) ||
           qobject_cast<const QAbstractItemView*>(w);
}

bool canTakeFocus(const QWidget* w) {
    return w->isEnabled() && w->isVisibleTo(w->window()) && (w->focusPolicy() & Qt::TabFocus);
}

QScreen* screenFor(const QWidget* over, const QWidget& dialog) {
    if (over) {
        if (QScreen* s = QGuiApplication::screenAt(over->window()->frameGeometry().center()))
            return s;
        if (QScreen* s = over->window()->screen()) return s;
    }
    if (QScreen* s = dialog.screen()) return s;
    return QGuiApplication::primaryScreen();
}

QString visibleText(QString text) {
    // "&&" shows one ampersand, a single "&" marks the accelerator.
    text.replace(QStringLiteral("&&"), QStringLiteral("\x01"));
    text.remove(u'&');
    text.replace(u'\x01', u'&');
    return text;
}

}  // namespace

void placeDialog(QWidget& dialog, const QWidget* over) {
    dialog.ensurePolished();
    for (QWidget* w : dialog.findChildren<QWidget*>()) w->ensurePolished();
    const QRect avail = screenFor(over, dialog)->availableGeometry();
    // A window never resized has Qt's arbitrary default size; it starts from its hint.
    QSize want = dialog.testAttribute(Qt::WA_Resized) ? dialog.size() : dialog.sizeHint();
    // Twice: a fixed size that gave way lets the layout settle on its own minimum.
    for (int round = 0; round < 2; ++round) {
        if (QLayout* l = dialog.layout()) l->activate();
        want = want.expandedTo(dialog.sizeHint())
                   .expandedTo(dialog.minimumSizeHint())
                   .expandedTo(dialog.minimumSize());
        // A fixed size smaller than what the captions need gives way; a larger one stays.
        if (dialog.maximumWidth() < want.width()) dialog.setMaximumWidth(want.width());
        if (dialog.maximumHeight() < want.height()) dialog.setMaximumHeight(want.height());
        want = want.boundedTo(avail.size());
        dialog.resize(want);
        want = dialog.size();
    }

    // The frame (title bar, borders) is known once the window was shown; it counts too.
    const QSize frame = dialog.frameGeometry().size().expandedTo(want);
    const QRect anchor = over ? over->window()->frameGeometry() : avail;
    want = frame;
    QRect r(QPoint(0, 0), want);
    r.moveCenter(anchor.center());
    r.moveLeft(std::clamp(r.left(), avail.left(),
                          std::max(avail.left(), avail.right() - want.width() + 1)));
    r.moveTop(std::clamp(r.top(), avail.top(),
                         std::max(avail.top(), avail.bottom() - want.height() + 1)));
    dialog.move(r.topLeft());
}

QWidget* focusFirstInput(QWidget& dialog, QWidget* chosen) {
    if (chosen && chosen != &dialog && dialog.isAncestorOf(chosen) && canTakeFocus(chosen)) {
        chosen->setFocus(Qt::OtherFocusReason);
        return chosen;
    }
    QWidget* current = dialog.focusWidget();
    QWidget* firstFocusable = nullptr;
    // The focus chain is the tab order; it comes back to the dialog at its end.
    for (QWidget* w = dialog.nextInFocusChain(); w && w != &dialog; w = w->nextInFocusChain()) {
        if (!dialog.isAncestorOf(w) || !canTakeFocus(w)) continue;
        if (isInputControl(w)) {
            w->setFocus(Qt::TabFocusReason);
            return w;
        }
        if (!firstFocusable) firstFocusable = w;
    }
    // Nothing to type in: a control the dialog focused itself (a default button) keeps it.
    if (current && current != &dialog && dialog.isAncestorOf(current)) return current;
    if (firstFocusable) firstFocusable->setFocus(Qt::TabFocusReason);
    return firstFocusable;
}

QStringList clippedCaptions(const QWidget& root) {
    QStringList out;
    const auto check = [&out](const QWidget& w, const QString& text, int need, int room) {
        if (need > room)
            out << QStringLiteral("%1\t%2\t%3\t%4").arg(w.objectName(), text).arg(need).arg(room);
    };
    for (const QWidget* w : root.findChildren<QWidget*>()) {
        if (!w->isVisibleTo(&root) || w->width() <= 0) continue;
        if (auto* b = qobject_cast<const QToolButton*>(w)) {
            if (b->toolButtonStyle() == Qt::ToolButtonIconOnly && !b->icon().isNull()) continue;
            if (b->text().isEmpty()) continue;
            check(*b, visibleText(b->text()), b->sizeHint().width(), b->width());
        } else if (auto* b = qobject_cast<const QAbstractButton*>(w)) {
            if (b->text().isEmpty()) continue;
            check(*b, visibleText(b->text()), b->minimumSizeHint().width(), b->width());
        } else if (auto* l = qobject_cast<const QLabel*>(w)) {
            if (l->text().isEmpty() || l->wordWrap() || l->textFormat() == Qt::RichText) continue;
            const QString text = visibleText(l->text());
            int widest = 0;
            for (const QString& line : text.split(u'\n'))
                widest = std::max(widest, l->fontMetrics().horizontalAdvance(line));
            check(*l, text, widest, l->contentsRect().width() - 2 * l->margin());
        }
    }
    return out;
}

QString rectText(const QWidget& window) {
    const QRect r = window.frameGeometry();
    return QStringLiteral("%1\t%2\t%3\t%4").arg(r.x()).arg(r.y()).arg(r.width()).arg(r.height());
}

}  // namespace afhost
