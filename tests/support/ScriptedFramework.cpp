/*
 * Stands in for the user and the host while screens run under test. The expect methods queue an
 * expectation with its answer; when the code under test raises a prompt, the matching override
 * fills a Prompt and passes it to take(), which records it, checks it against the front of the
 * queue and hands back the answer, or nullptr after a test failure. Modal forms bypass the queue
 * and are looked up by name in modal_, while busy indicators, help and reports are just recorded
 * or forwarded. The object installs itself on construction and puts the previous framework back on
 * destruction.
 */
#include "tests/support/ScriptedFramework.h"

#include "platform/dataset/ClientDataSet.h"

#include <QMetaObject>
#include <QWidget>

#include <gtest/gtest.h>

namespace af::test {

// The switch has no default label, so compilers that check enum switches can point out a kind
// added without a name here.
QString kindName(PromptKind kind) {
    switch (kind) {
        case PromptKind::Message:
            return QStringLiteral("message");
        case PromptKind::YesNo:
            return QStringLiteral("yes/no question");
        case PromptKind::Ask:
            return QStringLiteral("question");
        case PromptKind::Captioned:
            return QStringLiteral("captioned question");
        case PromptKind::Input:
            return QStringLiteral("text input");
        case PromptKind::PickRow:
            return QStringLiteral("one-row picker");
        case PromptKind::PickRows:
            return QStringLiteral("several-row picker");
        case PromptKind::Search:
            return QStringLiteral("search");
        case PromptKind::Password:
            return QStringLiteral("password confirmation");
        case PromptKind::Directory:
            return QStringLiteral("directory chooser");
        case PromptKind::Modal:
            return QStringLiteral("modal form");
        case PromptKind::Mail:
            return QStringLiteral("mail hand-over");
        case PromptKind::Help:
            return QStringLiteral("help");
    }
    return {};
}

// A yes/no prompt "Apagar?" with caption "Confirma" reads: yes/no question "Apagar?" (Confirma).
// Empty captions and button lists are left out.
QString Prompt::describe() const {
    QString s = kindName(kind) + QStringLiteral(" \"") + text + QLatin1Char('"');
    if (!caption.isEmpty()) s += QStringLiteral(" (") + caption + QLatin1Char(')');
    if (!buttons.isEmpty())
        s += QStringLiteral(" [") + buttons.join(QStringLiteral(" | ")) + QLatin1Char(']');
    return s;
}

ScriptedFramework::ScriptedFramework() {
    // A constant clock keeps date-dependent results the same on every run; setNow() changes it.
    now_ = QDateTime(QDate(2024, 3, 10), QTime(9, 0));
    login_.operador = QStringLiteral("OPER01");
    login_.nomeOperador = QStringLiteral("Operador de Teste");
    login_.filiProc = QStringLiteral("0001");
    login_.nomeFiliProc = QStringLiteral("Filial de Teste");
    // Must be read before install() replaces it, as the destructor puts it back.
    previous_ = Framework::installed() ? &Framework::instance() : nullptr;
    Framework::install(this);
}

ScriptedFramework::~ScriptedFramework() {
    // Restores only while this object is still the installed one, so a framework installed later
    // is not displaced. Nested instances should therefore end in reverse order of creation.
    if (Framework::installed() && &Framework::instance() == this) Framework::install(previous_);
}

Expectation& ScriptedFramework::expect(PromptKind kind, std::function<bool(const Prompt&)> matches,
                                       QString description, Answer answer) {
    // The returned reference lets a test adjust the entry. Appending to a deque leaves references
    // to its elements valid, so it holds until take() or verifyAllConsumed() removes the entry.
    queue_.push_back({kind, std::move(matches), std::move(description), std::move(answer)});
    return queue_.back();
}

namespace {
// The text is captured by value because the matcher runs long after the caller's string may be
// gone.
std::function<bool(const Prompt&)> textIs(const QString& text) {
    return [text](const Prompt& p) { return p.text == text; };
}
std::function<bool(const Prompt&)> captionIs(const QString& caption) {
    return [caption](const Prompt& p) { return p.caption == caption; };
}
}  // namespace

void ScriptedFramework::expectMessage(MsgKind kind, const QString& text) {
    // Both kind and text must match: an error box with the expected wording does not satisfy an
    // expected information box. The caption is not compared.
    expect(
        PromptKind::Message,
        [kind, text](const Prompt& p) { return p.msgKind == kind && p.text == text; },
        QStringLiteral("message \"%1\"").arg(text));
}

void ScriptedFramework::expectYesNo(const QString& text, bool yes) {
    Answer a;
    a.yes = yes;
    expect(PromptKind::YesNo, textIs(text), QStringLiteral("yes/no \"%1\"").arg(text), a);
}

void ScriptedFramework::expectAsk(const QString& text, int result) {
    Answer a;
    a.result = result;
    expect(PromptKind::Ask, textIs(text), QStringLiteral("question \"%1\"").arg(text), a);
}

void ScriptedFramework::expectCaptioned(const QString& text, int result) {
    Answer a;
    a.result = result;
    // Only the question is compared; to check the button captions, read them from prompts().
    expect(PromptKind::Captioned, textIs(text), QStringLiteral("captioned \"%1\"").arg(text), a);
}

void ScriptedFramework::expectInput(const QString& prompt, std::optional<QString> answer) {
    Answer a;
    // nullopt cancels the box, whereas an empty string is confirmed as an empty entry.
    a.accept = answer.has_value();
    a.text = answer.value_or(QString());
    expect(PromptKind::Input, textIs(prompt), QStringLiteral("input \"%1\"").arg(prompt), a);
}

void ScriptedFramework::expectPickRow(const QString& caption, const QString& field,
                                      std::optional<QVariant> value) {
    if (!value) {
        // An empty function is how the other overload is told to cancel.
        expectPickRow(caption, std::function<bool(ClientDataSet&)>());
        return;
    }
    // The value is copied into the lambda, which runs when the picker is shown. If Locate finds
    // nothing, pickRow() reports a test failure.
    expectPickRow(caption, [field, v = *value](ClientDataSet& ds) { return ds.Locate(field, v); });
}

void ScriptedFramework::expectPickRow(const QString& caption,
                                      std::function<bool(ClientDataSet&)> pick) {
    Answer a;
    // Has to be read before the move below, which may leave pick empty.
    a.accept = bool(pick);
    a.pick = std::move(pick);
    expect(PromptKind::PickRow, captionIs(caption), QStringLiteral("picker \"%1\"").arg(caption),
           a);
}

void ScriptedFramework::expectPickRows(const QString& caption, std::optional<QStringList> keys) {
    Answer a;
    // nullopt cancels the picker; an empty list confirms it with no rows chosen.
    a.accept = keys.has_value();
    a.keys = keys.value_or(QStringList());
    expect(PromptKind::PickRows, captionIs(caption),
           QStringLiteral("list picker \"%1\"").arg(caption), a);
}

void ScriptedFramework::expectSearch(std::function<bool(ClientDataSet&)> pick) {
    Answer a;
    a.accept = bool(pick);
    a.pick = std::move(pick);
    // The empty matcher accepts a search with any caption, so its place in the queue is the only
    // other check.
    expect(PromptKind::Search, {}, QStringLiteral("search"), a);
}

void ScriptedFramework::expectPassword(const QString& user, bool confirmed) {
    Answer a;
    a.accept = confirmed;
    expect(PromptKind::Password, textIs(user), QStringLiteral("password of \"%1\"").arg(user), a);
}

void ScriptedFramework::expectDirectory(std::optional<QString> dir) {
    Answer a;
    a.accept = dir.has_value();
    a.text = dir.value_or(QString());
    expect(PromptKind::Directory, {}, QStringLiteral("directory chooser"), a);
}

void ScriptedFramework::expectMail(std::function<int(const MailMessage&)> answer) {
    Answer a;
    // An empty function is allowed: sendMail() then answers mapiSuccess.
    a.mail = std::move(answer);
    expect(PromptKind::Mail, {}, QStringLiteral("mail hand-over"), a);
}

void ScriptedFramework::onModal(const QString& name, ModalScript script) {
    // A second script for the same name replaces the first. Scripts are not consumed, so one
    // serves every showing of the form, and one that goes unused is not reported by
    // verifyAllConsumed().
    modal_[name] = std::move(script);
}

// Call this at the end of a test: the destructor does not, so leftover expectations would
// otherwise pass unnoticed.
bool ScriptedFramework::verifyAllConsumed() {
    for (const Expectation& e : queue_)
        ADD_FAILURE() << "expected prompt never shown: " << e.description.toStdString();
    const bool none = queue_.empty();
    // Emptied so that a second call does not report the same entries again.
    queue_.clear();
    return none;
}

QStringList ScriptedFramework::shownTexts() const {
    QStringList out;
    for (const Prompt& p : prompts_)
        if (p.kind == PromptKind::Message) out << p.text;
    return out;
}

const Answer* ScriptedFramework::take(const Prompt& p) {
    // Recorded before any check, so prompts() and shownTexts() include unexpected prompts too.
    prompts_.push_back(p);
    if (queue_.empty()) {
        ADD_FAILURE() << "unexpected " << p.describe().toStdString();
        return nullptr;
    }
    Expectation& front = queue_.front();
    // On a mismatch the expectation stays at the front. A stray prompt thus does not use up the
    // answer meant for the next one, but an expected prompt that never comes blocks those queued
    // behind it.
    if (front.kind != p.kind || (front.matches && !front.matches(p))) {
        ADD_FAILURE() << "unexpected " << p.describe().toStdString() << "; expected "
                      << front.description.toStdString();
        return nullptr;
    }
    // Moved out first because pop_front() destroys the entry. The returned pointer refers to
    // current_ and holds its answer only until the next successful take().
    current_ = std::move(front.answer);
    queue_.pop_front();
    return &current_;
}

void ScriptedFramework::showMessage(MsgKind kind, const QString& text, const QString& caption) {
    Prompt p;
    p.kind = PromptKind::Message;
    p.msgKind = kind;
    p.text = text;
    p.caption = caption;
    // A message has nothing to answer, so the result is dropped; the call is for the record and
    // the check.
    take(p);
}

bool ScriptedFramework::askYesNo(const QString& text, const QString& caption) {
    Prompt p;
    p.kind = PromptKind::YesNo;
    p.msgKind = MsgKind::Confirmation;
    p.text = text;
    p.caption = caption;
    const Answer* a = take(p);
    // Without a matching expectation the answer is no.
    return a && a->yes;
}

int ScriptedFramework::ask(MsgKind kind, const QString& text, int buttons, const QString& caption) {
    Prompt p;
    p.kind = PromptKind::Ask;
    p.msgKind = kind;
    p.text = text;
    p.caption = caption;
    p.buttonSet = buttons;
    // The scripted result is returned as it is, without checking that its button is in the set.
    if (const Answer* a = take(p)) return a->result;
    // The fallback is the most cautious button on offer: a set with mbNo but no mbCancel gives
    // mrNo, and one with neither gives mrAbort.
    if (buttons & mbCancel) return mrCancel;
    if (buttons & mbNo) return mrNo;
    return mrAbort;
}

int ScriptedFramework::askCaptioned(MsgKind kind, const QString& text, const QStringList& captions,
                                    const QString& caption) {
    Prompt p;
    p.kind = PromptKind::Captioned;
    p.msgKind = kind;
    p.text = text;
    p.caption = caption;
    p.buttons = captions;
    const Answer* a = take(p);
    return a ? a->result : mrCancel;
}

bool ScriptedFramework::inputText(const QString& caption, const QString& prompt, QString& value) {
    Prompt p;
    p.kind = PromptKind::Input;
    // The prompt goes into text, which is what expectInput() compares; the box title is kept only
    // as the caption.
    p.text = prompt;
    p.caption = caption;
    const Answer* a = take(p);
    // On cancel the caller's value is left untouched.
    if (!a || !a->accept) return false;
    value = a->text;
    return true;
}

bool ScriptedFramework::pickRow(ClientDataSet& data, const QString& caption, const PickOptions&) {
    Prompt p;
    p.kind = PromptKind::PickRow;
    p.caption = caption;
    // This pointer stays in prompts_ after the call, so a test may follow it only while the
    // caller's dataset still exists. The same goes for the recorded form and mail pointers.
    p.data = &data;
    const Answer* a = take(p);
    if (!a || !a->accept || !a->pick) return false;
    const bool picked = a->pick(data);
    // A confirmed pick that finds no row means the test data and the script disagree, so it fails
    // the test instead of passing for a cancel.
    if (!picked)
        ADD_FAILURE() << "scripted pick found no row in \"" << caption.toStdString() << '"';
    return picked;
}

bool ScriptedFramework::pickRows(ClientDataSet& data, const QString& keyField,
                                 const QString& caption, QStringList& keys) {
    Prompt p;
    p.kind = PromptKind::PickRows;
    p.caption = caption;
    p.data = &data;
    p.keyField = keyField;
    // Copies the keys selected on entry, before the answer replaces them.
    p.keys = keys;
    const Answer* a = take(p);
    if (!a || !a->accept) return false;
    // Replaces the whole selection; preselected keys survive only if the script lists them again.
    keys = a->keys;
    return true;
}

bool ScriptedFramework::search(ClientDataSet& data, const QString& caption) {
    Prompt p;
    p.kind = PromptKind::Search;
    p.caption = caption;
    p.data = &data;
    const Answer* a = take(p);
    // Unlike pickRow(), a script that finds no row is not a test failure here, so an unsuccessful
    // search can be scripted.
    return a && a->accept && a->pick && a->pick(data);
}

bool ScriptedFramework::confirmPassword(const QString& user, const QString& caption,
                                        const QString& prompt) {
    Prompt p;
    p.kind = PromptKind::Password;
    p.text = user;
    p.caption = caption;
    // The prompt's wording is kept in buttons because text already holds the user that
    // expectPassword() compares; describe() shows it in square brackets.
    p.buttons = {prompt};
    const Answer* a = take(p);
    return a && a->accept;
}

bool ScriptedFramework::chooseDirectory(QString& dir, const QString& caption, bool, int) {
    Prompt p;
    p.kind = PromptKind::Directory;
    // The directory offered on entry, recorded before the answer overwrites it.
    p.text = dir;
    p.caption = caption;
    const Answer* a = take(p);
    if (!a || !a->accept) return false;
    dir = a->text;
    return true;
}

void ScriptedFramework::showBusy(QWidget*, int kind, const QString& text) {
    // The depth falls again with hideBusy(), while busyShown_ and the history keep growing, so a
    // test can still tell that an indicator appeared after it has gone.
    ++busyDepth_;
    ++busyShown_;
    busyHistory_.emplace_back(kind, text);
}

void ScriptedFramework::hideBusy() {
    // Hiding a hidden indicator is harmless, as on the host; the depth never goes negative.
    if (busyDepth_ > 0) --busyDepth_;
}

void ScriptedFramework::pushWaitCursor() {
    ++cursorDepth_;
}

void ScriptedFramework::popWaitCursor() {
    // Stricter than hideBusy(): an unbalanced pop fails the test, and the depth stays at 0.
    if (cursorDepth_ == 0) {
        ADD_FAILURE() << "wait cursor popped more often than pushed";
        return;
    }
    --cursorDepth_;
}

int ScriptedFramework::showModal(QWidget& form) {
    Prompt p;
    p.kind = PromptKind::Modal;
    p.form = &form;
    p.text = form.objectName();
    p.caption = QString::fromLatin1(form.metaObject()->className());
    // Recorded directly instead of through take(), since modal forms are matched by name and not
    // by queue order.
    prompts_.push_back(p);
    // The object name wins; after it come the form's own class and then each base class, so the
    // most specific script is used. value() returns a copy, so a script may call onModal() for its
    // own name while it runs.
    ModalScript script = modal_.value(form.objectName());
    for (const QMetaObject* mo = form.metaObject(); !script && mo; mo = mo->superClass())
        script = modal_.value(QString::fromLatin1(mo->className()));
    if (!script) {
        ADD_FAILURE() << "unexpected " << p.describe().toStdString();
        return mrCancel;
    }
    const int r = script(form);
    // mrNone from the script means the form decides: its ModalResult property is used if it has
    // one, otherwise mrNone is returned.
    if (r != mrNone) return r;
    const QVariant own = form.property("ModalResult");
    return own.isValid() ? own.toInt() : mrNone;
}

int ScriptedFramework::sendMail(const MailMessage& message) {
    Prompt p;
    p.kind = PromptKind::Mail;
    p.text = message.subject;
    p.mail = &message;
    const Answer* a = take(p);
    // An unexpected mail is reported as aborted by the user, so the caller does not take it as
    // sent.
    if (!a) return mapiUserAbort;
    return a->mail ? a->mail(message) : mapiSuccess;
}

std::unique_ptr<FtpClient> ScriptedFramework::createFtpClient() {
    if (ftpFactory_) return ftpFactory_();
    ADD_FAILURE() << "FTP client asked for without a scripted factory";
    // The failure is already recorded; returning a client instead of null lets the caller carry on
    // to its own error handling.
    return std::make_unique<RefusingFtpClient>(QStringLiteral("sem cliente FTP no teste"));
}

bool ScriptedFramework::Reports::run(const Request& request, QString* msg) {
    if (real) {
        // The parameters recorded are the ones the screen gave the real run's query.
        runs.push_back(ReportRun{request, request.params});
        // An index, not a reference, because runs may reallocate if another report is recorded
        // while this one is running.
        const size_t index = runs.size() - 1;
        Request forwarded = request;
        // The hook is wrapped in a copy of the request, so the recorded one keeps the caller's
        // own. The caller's hook runs first, and what it leaves in params is then stored.
        // Capturing request by reference relies on the hook being called only while real->run() is
        // executing.
        forwarded.beforeGetQueryParams = [this, index, &request](QVariantMap& params) {
            if (request.beforeGetQueryParams) request.beforeGetQueryParams(params);
            runs[index].params = params;
        };
        return real->run(forwarded, msg);
    }
    ReportRun r{request, request.params};
    // With no real runner nobody else would call the hook, so it is run here on the recorded copy
    // of the parameters; request.params stays as passed.
    if (request.beforeGetQueryParams) request.beforeGetQueryParams(r.params);
    runs.push_back(std::move(r));
    // The text is handed over only on failure, and msg may be null. setReportResult() governs this
    // path alone; a real runner gives its own result.
    if (!ok && msg) *msg = message;
    return ok;
}

void ScriptedFramework::showHelp(const QString& file, int context) {
    // Help requests have their own list and need no expectation, so they do not appear in
    // prompts().
    help_.emplace_back(file, context);
}

QVariant ScriptedFramework::setting(const QString& key, const QVariant& def) const {
    // A key that was never set, or was cleared, gives the caller's default.
    return settings_.value(key, def);
}

}  // namespace af::test
