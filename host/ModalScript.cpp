/*
 * Turns a line-based text script into steps and plays them on live Qt forms, standing in for an
 * operator. Parsing fills the step list; playing picks out, in script order, the steps whose first
 * word equals the form's screen code, and hands each to one dispatcher that clicks, types or
 * presses keys. One entry point shows a form as a modal window and sees it closed, another works
 * on a form already open, and question answers are looked up separately by text. Key events are
 * sent straight to the target widget, with the event loop run after each so that its effects land
 * before the next one.
 */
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
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPointer>
#include <QRegularExpression>

namespace afhost {

// The search covers all descendants of the form. An empty code matches no step, because a parsed
// line always has a non-empty first word.
QString screenCodeOf(const QWidget& form) {
    const auto* code = form.findChild<QLabel*>(QStringLiteral("lblCodTela"));
    return code ? code->text() : QString();
}

// Steps gather in a local list that replaces steps_ only once every line has been accepted, so a
// malformed line leaves the previously loaded script in force.
bool ModalScript::parse(const QString& text, QString* error) {
    QList<Step> steps;
    static const QRegularExpression blanks(QStringLiteral("\\s+"));
    const QStringList lines = text.split(u'\n');
    for (qsizetype i = 0; i < lines.size(); ++i) {
        // Trimming also drops the carriage return of CRLF files.
        const QString line = lines.at(i).trimmed();
        if (line.isEmpty() || line.startsWith(u'#')) continue;
        const QStringList words = line.split(blanks);
        // The extra forms get the first look. A refusal there may mean "not mine" or "malformed";
        // either way the line must still pass the checks below or be reported.
        if (parseExtra(words, steps)) continue;
        // Exactly one dot in the third word marks a grid cell. Rejoining the remaining words turns
        // each run of blanks in the text into a single space.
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
    // A step may destroy the form, so it is reached through this guard from the first step on.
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
    // The lambda above writes to locals of this call, so the connection must not outlive it on any
    // return path. Disconnecting the empty connection of a form that is not a TForm does nothing.
    const auto disconnect = af::onExit([&onClosed] { QObject::disconnect(onClosed); });

    // Modality applies only to windows and takes effect when the window is shown, so both settings
    // come before show().
    if (!form.isWindow()) form.setWindowFlag(Qt::Window, true);
    form.setWindowModality(Qt::ApplicationModal);
    form.show();
    // The window system's activation is not awaited: the form is activated as shown.
    if (tf) tf->runFormActivate();
    QCoreApplication::processEvents();

    // The null test comes first because the form may already be gone. The closed flag counts on
    // its own, whatever the visibility says.
    const auto open = [&] { return guard && guard->isVisible() && !closed; };
    for (const Step& s : steps_) {
        if (s.screen != screen) continue;
        if (!open()) break;  // an earlier step closed it
        // A failed step leaves the loop rather than the method, so the window is still closed and
        // its modality reset below; the caller learns of the failure from *error.
        if (!runStep(*guard, s, error)) break;
    }
    // Left open: closed as by its close box; one that refuses is hidden, nothing waits.
    if (open()) {
        if (dialog)
            dialog->reject();
        else
            guard->close();
    }
    // With the form gone only the locals can be used: a result delivered before destruction is
    // kept, otherwise the answer is cancel.
    if (!guard) return closed && result != af::mrNone ? result : af::mrCancel;
    guard->setWindowModality(Qt::NonModal);
    if (dialog) return dialog->result();
    // Reached when the form refused to close, and also for a plain widget, which has no closed
    // signal to set the flag.
    if (!closed) {
        guard->hide();
        return af::mrCancel;
    }
    return result != af::mrNone ? result : af::mrCancel;
}

bool ModalScript::runStep(QWidget& form, const Step& s, QString* error) {
    const QString screen = screenCodeOf(form);
    // Answer and key steps leave the type flag false, so both must be tested before the click
    // branch, which takes everything without that flag.
    if (s.answer) return true;  // read by answerFor when the question comes
    if (s.key) return pressKeys(form, s, error);
    if (s.type && !s.control.contains(u'.')) return typeIntoText(form, s, error);
    if (!s.type) {
        auto* button = form.findChild<QAbstractButton*>(s.control);
        // A click() on a disabled button does nothing, so the state is checked first to turn that
        // silence into an error.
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
    // For example, "dbgItemAF.DTNOVAENTRAF" gives the grid dbgItemAF and the field DTNOVAENTRAF.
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
    // The wait ends after five seconds at most, and typing then goes ahead even if the window is
    // still inactive.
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
    // The character travels as the event's text; only digits get a real key code. For "25/12/2026"
    // the 2 is sent as Key_2 and the slash as Key_unknown with the text "/".
    for (QChar c : s.text)
        key(c.isDigit() ? Qt::Key_0 + c.digitValue() : Qt::Key_unknown, QString(c));
    key(Qt::Key_Return, QStringLiteral("\r"));
    return true;
}

// Stops at the first failing step, and what earlier steps did stays done. A screen without steps
// counts as success.
bool ModalScript::runOn(QWidget& form, QString* error) const {
    const QString screen = screenCodeOf(form);
    for (const Step& s : steps_)
        if (s.screen == screen && !runStep(form, s, error)) return false;
    return true;
}

// --- steps of the approval run ---------------------------------------------------------------

namespace {

// The named keys a "key" step may press.
int keyOf(const QString& name) {
    // Names are case sensitive. No listed key has code 0, so 0 can stand for an unknown name.
    static const std::pair<const char16_t*, int> keys[] = {
        {u"Space", Qt::Key_Space}, {u"Down", Qt::Key_Down}, {u"Up", Qt::Key_Up},
        {u"Home", Qt::Key_Home},   {u"End", Qt::Key_End},
    };
    for (const auto& [n, k] : keys)
        if (name == QStringView(n)) return k;
    return 0;
}

// Waits (bounded) until the window system made `window` the active one: before that a
// focus change is only recorded and a key may reach a widget about to lose it.
void awaitActive(QWidget* window) {
    window->activateWindow();
    QElapsedTimer waited;
    waited.start();
    while (!window->isActiveWindow() && waited.elapsed() < 5000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
}

void sendKey(QWidget* target, int k, const QString& text) {
    QKeyEvent press(QEvent::KeyPress, k, Qt::NoModifier, text);
    QKeyEvent release(QEvent::KeyRelease, k, Qt::NoModifier, text);
    QApplication::sendEvent(target, &press);
    QApplication::sendEvent(target, &release);
    QCoreApplication::processEvents();
}

}  // namespace

// Lines under four words, clicks among them, are left to parse(), and so is typing into a dotted
// target.
bool ModalScript::parseExtra(const QStringList& words, QList<Step>& steps) {
    if (words.size() < 4) return false;
    const QString& verb = words.at(1);
    if (verb == u"answer") {
        Step s{words.at(0), words.at(2), words.mid(3).join(u' '), false};
        s.answer = true;
        steps.append(s);
        return true;
    }
    if (verb == u"key" && words.at(2).count(u'.') == 1) {
        // Every name is checked before anything is appended, so pressKeys() can rely on keyOf()
        // finding each one.
        for (const QString& k : words.mid(3))
            if (!keyOf(k)) return false;  // reported as a malformed line
        Step s{words.at(0), words.at(2), words.mid(3).join(u' '), false};
        s.key = true;
        steps.append(s);
        return true;
    }
    if (verb == u"type" && !words.at(2).contains(u'.')) {
        steps.append({words.at(0), words.at(2), words.mid(3).join(u' '), true});
        return true;
    }
    return false;
}

int ModalScript::answerFor(const QString& text, const QStringList& captions) const {
    // Both texts have their whitespace collapsed, so a question broken over several lines still
    // matches a one-line step.
    const QString asked = text.simplified();
    for (const Step& s : steps_) {
        if (!s.answer || !asked.startsWith(s.text.simplified())) continue;
        // The first matching step decides and is not used up, so a repeated question gets the same
        // answer. With captions Sim and Não, a step answering Sim gives 0; a caption not on offer
        // gives -1 without trying later steps.
        return int(captions.indexOf(s.control));
    }
    return -1;
}

bool ModalScript::typeIntoText(QWidget& form, const Step& s, QString* error) {
    QWidget* box = form.findChild<QPlainTextEdit*>(s.control);
    if (!box) box = form.findChild<QLineEdit*>(s.control);
    if (!box || !box->isVisible() || !box->isEnabled()) {
        *error = QStringLiteral("roteiro: a janela %1 não tem a caixa de texto %2 visível")
                     .arg(screenCodeOf(form), s.control);
        return false;
    }
    awaitActive(box->window());
    box->setFocus(Qt::OtherFocusReason);
    // Nothing is cleared beforehand and no Enter follows, unlike typing into a grid cell.
    for (QChar c : s.text) sendKey(box, c == u' ' ? Qt::Key_Space : Qt::Key_unknown, QString(c));
    return true;
}

bool ModalScript::pressKeys(QWidget& form, const Step& s, QString* error) {
    const QString gridName = s.control.section(u'.', 0, 0), field = s.control.section(u'.', 1);
    auto* grid = form.findChild<af::TDBGrid*>(gridName);
    const int column = grid ? Consiste::IndiceCol(*grid, field) : -1;
    if (!grid || !grid->isVisible() || column < 0) {
        *error = QStringLiteral("roteiro: a janela %1 não tem a grade %2 visível com o campo %3")
                     .arg(screenCodeOf(form), gridName, field);
        return false;
    }
    awaitActive(grid->window());
    grid->setFocus(Qt::OtherFocusReason);
    // The names were joined with single spaces when parsed, so this split yields no empty entry.
    // "Space Down Space" presses Space on the current row, moves down, and presses Space again in
    // the same column.
    for (const QString& name : s.text.split(u' ')) {
        // Each key on the named column: a key that moves the row keeps the column.
        grid->setSelectedIndex(column);
        QCoreApplication::processEvents();
        // Keys go to the grid itself, not to a cell editor. Only Space carries text; the movement
        // keys have none.
        sendKey(grid, keyOf(name), name == u"Space" ? QStringLiteral(" ") : QString());
    }
    return true;
}

}  // namespace afhost
