/*
 * Keeps a stack of texts and mirrors its top in a small window: activate pushes, deactivate pops,
 * and both end in refresh, which shows, moves or hides the window. After activate(0) and
 * activate(6) it reads "Carregando dados..."; one deactivate brings back "Conectando ao
 * servidor...". Each activate needs its own deactivate, on error paths too, or the window stays
 * up.
 */
#include "host/BusyWindow.h"

#include <QApplication>
#include <QFrame>
#include <QLabel>
#include <QScreen>
#include <QVBoxLayout>

namespace afhost {

// The anchor is not the Qt parent, so it does not own this window; it only gives the position and
// must stay alive while refresh can run.
BusyWindow::BusyWindow(QWidget* anchor)
    : QWidget(nullptr, Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint),
      anchor_(anchor),
      label_(new QLabel(this)) {
    setObjectName(QStringLiteral("busyWindow"));
    setAttribute(Qt::WA_ShowWithoutActivating);
    auto* frame = new QFrame(this);
    frame->setFrameShape(QFrame::Box);
    auto* inner = new QVBoxLayout(frame);
    label_->setAlignment(Qt::AlignCenter);
    label_->setMinimumWidth(260);
    inner->addWidget(label_);
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->addWidget(frame);
}

QString BusyWindow::defaultText(int kind) {
    switch (kind) {
        case 0:
            return QStringLiteral("Conectando ao servidor...");
        case 6:
            return QStringLiteral("Carregando dados...");
        default:
            return QStringLiteral("Aguarde, processando...");
    }
}

void BusyWindow::activate(int kind, const QString& text) {
    texts_ << (text.isEmpty() ? defaultText(kind) : text);
    refresh();
}

void BusyWindow::deactivate() {
    // A surplus deactivate finds the list empty and changes nothing, so depth() cannot go
    // negative.
    if (!texts_.isEmpty()) texts_.removeLast();
    refresh();
}

QString BusyWindow::currentText() const {
    return texts_.isEmpty() ? QString() : texts_.last();
}

void BusyWindow::refresh() {
    if (texts_.isEmpty()) {
        hide();
        return;
    }
    label_->setText(texts_.last());
    // The size is settled first, because the centring below uses rect(), which depends on the new
    // text.
    adjustSize();
    const QRect area =
        anchor_ && anchor_->isVisible()
            ? QRect(anchor_->mapToGlobal(QPoint(0, 0)), anchor_->size())
            : (QApplication::primaryScreen() ? QApplication::primaryScreen()->availableGeometry()
                                             : QRect(0, 0, 800, 600));
    move(area.center() - rect().center());
    show();
    raise();
    // Paint now: the caller blocks the event loop with its synchronous work.
    QApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
}

}  // namespace afhost
