#pragma once
// The scripted host for tests: a queue of expected prompts and the answers to give, a record
// of every prompt shown, scripted modal forms, a fixed "now", log-in data and settings.
//
//   af::test::ScriptedFramework fw;                      // installs itself while it lives
//   fw.expectError("Data inválida.");
//   fw.expectYesNo("Deseja enviar e-mail para o fornecedor.", true);
//   fw.onModal("TfrmJustReprov", [](QWidget& f) { ...; return af::mrOk; });
//   ...
//   fw.verifyAllConsumed();
//
// A prompt that does not match the front of the queue (or meets an empty queue) is a test
// failure (ADD_FAILURE with the prompt's text) and gets a safe answer: no, cancel, nothing
// picked, password refused, mail aborted. Expectations are consumed in order.

#include "platform/framework/Framework.h"

#include <QDateTime>
#include <QHash>
#include <QString>
#include <QStringList>
#include <QVariant>

#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace af::test {

enum class PromptKind {
    Message,
    YesNo,
    Ask,
    Captioned,
    Input,
    PickRow,
    PickRows,
    Search,
    Password,
    Directory,
    Modal,
    Mail,
    Help
};

QString kindName(PromptKind kind);

// One prompt as the framework met it.
struct Prompt {
    PromptKind kind = PromptKind::Message;
    MsgKind msgKind = MsgKind::Information;
    QString text;                   // message text, question, input prompt, user of a password, ...
    QString caption;                // box caption, picker caption, modal form's class name
    QStringList buttons;            // captions of a captioned box
    int buttonSet = 0;              // MsgButton set of Ask
    ClientDataSet* data = nullptr;  // pickers and search
    QString keyField;               // several-row picker
    QStringList keys;               // several-row picker: preselected keys
    QWidget* form = nullptr;        // modal form
    const MailMessage* mail = nullptr;
    QString describe() const;
};

// What to answer. Fields a kind does not use are ignored.
struct Answer {
    int result = mrOk;   // Ask / Captioned / Modal (mrNone: the form's own result)
    bool yes = false;    // YesNo
    bool accept = true;  // Input / pickers / Password / Directory
    QString text;        // Input text, Directory chosen
    QStringList keys;    // PickRows
    // PickRow / Search: moves the dataset to the row to pick; false picks nothing.
    std::function<bool(ClientDataSet&)> pick;
    std::function<int(const MailMessage&)> mail;  // Mail: a MapiResult
};

struct Expectation {
    PromptKind kind;
    std::function<bool(const Prompt&)> matches;  // besides the kind
    QString description;
    Answer answer;
};

// A recorded report run.
struct ReportRun {
    ReportRunner::Request request;
    QVariantMap params;  // after beforeGetQueryParams
};

class ScriptedFramework : public Framework {
  public:
    ScriptedFramework();
    ~ScriptedFramework() override;

    // --- expectations (text: exact, after the message table's line breaks) -------------
    Expectation& expect(PromptKind kind, std::function<bool(const Prompt&)> matches,
                        QString description, Answer answer = {});
    void expectMessage(MsgKind kind, const QString& text);
    void expectError(const QString& text) { expectMessage(MsgKind::Error, text); }
    void expectYesNo(const QString& text, bool yes);
    void expectAsk(const QString& text, int result);
    void expectCaptioned(const QString& text, int result);
    void expectInput(const QString& prompt, std::optional<QString> answer);
    // Picks the first row where `field` equals `value` (nullopt: cancels).
    void expectPickRow(const QString& caption, const QString& field, std::optional<QVariant> value);
    void expectPickRow(const QString& caption, std::function<bool(ClientDataSet&)> pick);
    void expectPickRows(const QString& caption, std::optional<QStringList> keys);
    void expectSearch(std::function<bool(ClientDataSet&)> pick);
    void expectPassword(const QString& user, bool confirmed);
    void expectDirectory(std::optional<QString> dir);
    void expectMail(std::function<int(const MailMessage&)> answer);

    // Scripted modal form by object name or class name (a base class name matches too):
    // fills the form and confirms it; returns the modal result (mrNone: the form's own).
    using ModalScript = std::function<int(QWidget& form)>;
    void onModal(const QString& objectOrClassName, ModalScript script);

    // Fails for every expectation left; true when none was.
    bool verifyAllConsumed();

    // --- records --------------------------------------------------------------------------
    const std::vector<Prompt>& prompts() const { return prompts_; }
    QStringList shownTexts() const;  // the text of every Message prompt, in order
    int busyDepth() const { return busyDepth_; }
    int cursorDepth() const { return cursorDepth_; }
    int busyShown() const { return busyShown_; }
    const std::vector<std::pair<int, QString>>& busyHistory() const { return busyHistory_; }
    const std::vector<ReportRun>& reportRuns() const { return reports_.runs; }
    void setReportResult(bool ok, const QString& message = {}) {
        reports_.ok = ok;
        reports_.message = message;
    }
    // Report runs go on to `runner` (the host's real one) after being recorded; nullptr:
    // they are only recorded.
    void setReportRunner(ReportRunner* runner) { reports_.real = runner; }
    const std::vector<std::pair<QString, int>>& helpShown() const { return help_; }
    // The texts shown in the status line, in order.
    const QStringList& statusTexts() const { return status_; }

    // --- environment ----------------------------------------------------------------------
    LoginData& loginData() { return login_; }
    void setNow(const QDateTime& now) { now_ = now; }
    void setSetting(const QString& key, const QVariant& value) { settings_[key] = value; }
    void clearSetting(const QString& key) { settings_.remove(key); }
    void setFtpFactory(std::function<std::unique_ptr<FtpClient>()> f) {
        ftpFactory_ = std::move(f);
    }

    // --- Framework ------------------------------------------------------------------------
    void showMessage(MsgKind kind, const QString& text, const QString& caption) override;
    bool askYesNo(const QString& text, const QString& caption) override;
    int ask(MsgKind kind, const QString& text, int buttons, const QString& caption) override;
    int askCaptioned(MsgKind kind, const QString& text, const QStringList& buttonCaptions,
                     const QString& caption) override;
    bool inputText(const QString& caption, const QString& prompt, QString& value) override;
    bool pickRow(ClientDataSet& data, const QString& caption, const PickOptions& options) override;
    bool pickRows(ClientDataSet& data, const QString& keyField, const QString& caption,
                  QStringList& keys) override;
    bool search(ClientDataSet& data, const QString& caption) override;
    bool confirmPassword(const QString& user, const QString& caption,
                         const QString& prompt) override;
    bool chooseDirectory(QString& dir, const QString& caption, bool allowCreate,
                         int helpContext) override;
    void showBusy(QWidget* owner, int kind, const QString& text) override;
    void hideBusy() override;
    void showStatus(const QString& text) override { status_ << text; }
    void pushWaitCursor() override;
    void popWaitCursor() override;
    int showModal(QWidget& form) override;
    int sendMail(const MailMessage& message) override;
    std::unique_ptr<FtpClient> createFtpClient() override;
    ReportRunner& reportRunner() override { return reports_; }
    void showHelp(const QString& file, int context) override;
    const LoginData& login() const override { return login_; }
    QVariant setting(const QString& key, const QVariant& def) const override;
    QDateTime now() const override { return now_; }

  private:
    // The answer of the front expectation when it matches `p`; nullptr (and a failure) when not.
    const Answer* take(const Prompt& p);

    struct Reports : ReportRunner {
        bool run(const Request& request, QString* message) override;
        std::vector<ReportRun> runs;
        ReportRunner* real = nullptr;
        bool ok = true;
        QString message;
    };

    std::deque<Expectation> queue_;
    Answer current_;  // the answer taken last (kept alive while it is used)
    std::vector<Prompt> prompts_;
    QHash<QString, ModalScript> modal_;
    LoginData login_;
    QDateTime now_;
    QHash<QString, QVariant> settings_;
    int busyDepth_ = 0;
    int busyShown_ = 0;
    int cursorDepth_ = 0;
    std::vector<std::pair<int, QString>> busyHistory_;
    std::vector<std::pair<QString, int>> help_;
    std::function<std::unique_ptr<FtpClient>()> ftpFactory_;
    QStringList status_;
    Reports reports_;
    Framework* previous_ = nullptr;
};

}  // namespace af::test
