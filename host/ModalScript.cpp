#include "host/ModalScript.h"
#include "platform/packet/ScopeGuard.h"

#include "platform/framework/Framework.h"
#include "platform/framework/Screens.h"

#include <QAbstractButton>
#include <QCoreApplication>
#include <QDialog>
#include <QFile>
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
        if (words.size() != 3 || words.at(1) != u"click") {
            *error = QStringLiteral("linha %1 do roteiro inválida: \"%2\" (esperado: <tela> click <controle>)")
                         .arg(i + 1)
                         .arg(line);
            return false;
        }
        steps.append({words.at(0), words.at(2)});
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
        auto* button = guard->findChild<QAbstractButton*>(s.control);
        if (!button || !button->isVisible() || !button->isEnabled()) {
            *error = QStringLiteral("roteiro: a janela %1 não tem o controle %2 visível e habilitado")
                         .arg(screen, s.control);
            break;
        }
        button->click();
        QCoreApplication::processEvents();
    }
    // Left open: closed as by its close box; one that refuses is hidden, nothing waits.
    if (open()) {
        if (dialog) dialog->reject();
        else guard->close();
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

}  // namespace afhost
