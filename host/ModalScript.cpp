#include "host/ModalScript.h"
#include "platform/packet/ScopeGuard.h"

#include "platform/framework/Framework.h"
#include "platform/framework/Screens.h"

#include "platform/framework/Consiste.h"
#include "platform/framework/DBGrid.h"

#include <QAbstractButton>
#include <QApplication>
#include <QCoreApplication>
#include <QDialog>
#include <QElapsedTimer>
#include <QFile>
#include <QKeyEvent>
#include <QLabel>
#include <QPointer>
#include <QRegularExpression>

namespace afhost {

QString screenCodeOf(const QWidget& form) {
    const auto* code = form.findChild<QLabel*>(QStringLiteral("lblCodTela"));
    return code ? code->text() : QString();
}

bool ModalScript::parse(const QString& text, QString* error) {
    QList<Step> steps;
    static const QRegularExpression blanks(QStringLiteral("\\s+"));
    const QStringList lines = text.split(u'\n');
    for (qsizetype i = 0; i < lines.size(); ++i) {
        const QString line = lines.at(i).trimmed();
        if (line.isEmpty() || line.startsWith(u'#')) continue;
        const QStringList words = line.split(blanks);
        if (words.size() >= 4 && words.at(1) == u"type" && words.at(2).count(u'.') == 1) {
            steps.append({words.at(0), words.at(2), words.mid(3).join(u' '), true});
            continue;
        }
        if (words.size() != 3 || words.at(1) != u"click") {
            *error =
                QStringLiteral(
                    "linha %1 do roteiro inválida: \"%2\" (esperado: <tela> click <controle> ou "
                    "<tela> type <grade>.<CAMPO> <texto>)")
                    .arg(i + 1)
                    .arg(line);
            return false;
        }
        steps.append({words.at(0), words.at(2), {}, false});
    }
    steps_ = steps;
    return true;
}

bool ModalScript::load(const QString& file, QString* error) {
    QFile f(file);
    if (!f.open(QIODevice::ReadOnly)) {
        *error = QStringLiteral("Não foi possível ler o roteiro %1: %2").arg(file, f.errorString());
        return false;
    }
    return parse(QString::fromUtf8(f.readAll()), error);
}

bool ModalScript::answers(const QString& screen) const {
    if (screen.isEmpty()) return false;
    for (const Step& s : steps_)
        if (s.screen == screen) return true;
    return false;
}

int ModalScript::run(QWidget& form, QString* error) const {
    const QString screen = screenCodeOf(form);
    QPointer<QWidget> guard(&form);
    auto* dialog = qobject_cast<QDialog*>(&form);
    auto* tf = qobject_cast<af::TForm*>(&form);
    int result = af::mrNone;
    bool closed = false;
    QMetaObject::Connection onClosed;
    if (tf)
        onClosed = QObject::connect(tf, &af::TForm::closed, tf, [&](int r) {
            result = r;
            closed = true;
        });
    const auto disconnect = af::onExit([&onClosed] { QObject::disconnect(onClosed); });

    if (!form.isWindow()) form.setWindowFlag(Qt::Window, true);
    form.setWindowModality(Qt::ApplicationModal);
    form.show();
    // The window system's activation is not awaited: the form is activated as shown.
    if (tf) tf->runFormActivate();
    QCoreApplication::processEvents();

    const auto open = [&] { return guard && guard->isVisible() && !closed; };
    for (const Step& s : steps_) {
        if (s.screen != screen) continue;
        if (!open()) break;  // an earlier step closed it
        if (!runStep(*guard, s, error)) break;
    }
    // Left open: closed as by its close box; one that refuses is hidden, nothing waits.
    if (open()) {
        if (dialog)
            dialog->reject();
        else
            guard->close();
    }
    if (!guard) return closed && result != af::mrNone ? result : af::mrCancel;
    guard->setWindowModality(Qt::NonModal);
    if (dialog) return dialog->result();
    if (!closed) {
        guard->hide();
        return af::mrCancel;
    }
    return result != af::mrNone ? result : af::mrCancel;
}

bool ModalScript::runStep(QWidget& form, const Step& s, QString* error) {
    const QString screen = screenCodeOf(form);
    if (!s.type) {
        auto* button = form.findChild<QAbstractButton*>(s.control);
        if (!button || !button->isVisible() || !button->isEnabled()) {
            *error =
                QStringLiteral("roteiro: a janela %1 não tem o controle %2 visível e habilitado")
                    .arg(screen, s.control);
            return false;
        }
        button->click();
        QCoreApplication::processEvents();
        return true;
    }
    const QString gridName = s.control.section(u'.', 0, 0), field = s.control.section(u'.', 1);
    auto* grid = form.findChild<af::TDBGrid*>(gridName);
    const int column = grid ? Consiste::IndiceCol(*grid, field) : -1;
    if (!grid || !grid->isVisible() || column < 0) {
        *error = QStringLiteral("roteiro: a janela %1 não tem a grade %2 visível com o campo %3")
                     .arg(screen, gridName, field);
        return false;
    }
    // Typing needs the window active: until the window system says so, focus changes are only
    // recorded and a key may reach a widget that is about to lose it.
    QWidget* window = grid->window();
    window->activateWindow();
    QElapsedTimer waited;
    waited.start();
    while (!window->isActiveWindow() && waited.elapsed() < 5000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    grid->setFocus(Qt::OtherFocusReason);
    grid->setSelectedIndex(column);
    QCoreApplication::processEvents();
    // The editor of an earlier step closes first, so no key of this one lands in it.
    const auto openEditor = [grid]() -> QWidget* {
        for (QWidget* w : grid->viewport()->findChildren<QWidget*>(Qt::FindDirectChildrenOnly))
            if (w->isVisible()) return w;
        return nullptr;
    };
    waited.restart();
    while (openEditor() && waited.elapsed() < 5000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    // The first key goes to the grid, which opens its cell editor; the next ones to that editor
    // (a visible child of the grid's viewport), found directly: the application's focus may lag
    // behind under load, or sit in the grid's frozen-column view.
    const auto key = [grid, &openEditor](int k, const QString& text) {
        QWidget* editor = openEditor();
        QWidget* target = editor ? editor : grid;
        QKeyEvent press(QEvent::KeyPress, k, Qt::NoModifier, text);
        QKeyEvent release(QEvent::KeyRelease, k, Qt::NoModifier, text);
        QApplication::sendEvent(target, &press);
        QApplication::sendEvent(target, &release);
        QCoreApplication::processEvents();
    };
    for (QChar c : s.text)
        key(c.isDigit() ? Qt::Key_0 + c.digitValue() : Qt::Key_unknown, QString(c));
    key(Qt::Key_Return, QStringLiteral("\r"));
    return true;
}

bool ModalScript::runOn(QWidget& form, QString* error) const {
    const QString screen = screenCodeOf(form);
    for (const Step& s : steps_)
        if (s.screen == screen && !runStep(form, s, error)) return false;
    return true;
}

}  // namespace afhost
