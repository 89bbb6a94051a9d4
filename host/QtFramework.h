#pragma once
// The Qt implementation of the host-framework service that af-host installs before it
// loads the module.

#include "host/HostSettings.h"
#include "host/ModalScript.h"
#include "platform/framework/DBGrid.h"
#include "platform/framework/Framework.h"

#include <QMdiArea>
#include <QPointer>

#include <functional>
#include <utility>

namespace afhost {

class BusyWindow;
class PickerSource;

class QtFramework : public af::Framework {
  public:
    explicit QtFramework(HostSettings settings);
    ~QtFramework() override;

    // The window dialogs are centred on and the MDI area the module's screens live in.
    void setMainWindow(QWidget* window, QMdiArea* mdi);
    QWidget* mainWindow() const { return mainWindow_; }
    QMdiArea* mdiArea() const { return mdi_; }
    void setLogin(const af::LoginData& login) { login_ = login; }
    HostSettings& settings() { return settings_; }
    BusyWindow& busyWindow();
    int waitCursorDepth() const { return cursorDepth_; }
    // Unattended runs: messages go to stderr instead of a box, questions get the least
    // committing answer (no, cancel, nothing picked). Nothing waits for a person.
    void setUnattended(bool on) { unattended_ = on; }
    bool unattended() const { return unattended_; }
    // Unattended runs only: the windows this script names are answered by its steps
    // instead of being cancelled. The steps that could not be done are counted.
    void setModalScript(ModalScript script) { script_ = std::move(script); }
    int scriptFailures() const { return scriptFailures_; }

    void showMessage(af::MsgKind kind, const QString& text, const QString& caption = {}) override;
    bool askYesNo(const QString& text, const QString& caption = {}) override;
    int ask(af::MsgKind kind, const QString& text, int buttons,
            const QString& caption = {}) override;
    int askCaptioned(af::MsgKind kind, const QString& text, const QStringList& buttonCaptions,
                     const QString& caption = {}) override;
    bool inputText(const QString& caption, const QString& prompt, QString& value) override;

    bool pickRow(af::ClientDataSet& data, const QString& caption,
                 const af::PickOptions& options) override;
    bool pickRows(af::ClientDataSet& data, const QString& keyField, const QString& caption,
                  QStringList& keys) override;
    bool search(af::ClientDataSet& data, const QString& caption) override;

    bool confirmPassword(const QString& user, const QString& caption,
                         const QString& prompt) override;
    bool chooseDirectory(QString& dir, const QString& caption, bool allowCreate,
                         int helpContext) override;
    void showBusy(QWidget* owner, int kind, const QString& text) override;
    void hideBusy() override;
    void showStatus(const QString& text) override;
    void pushWaitCursor() override;
    void popWaitCursor() override;
    int showModal(QWidget& form) override;
    int sendMail(const af::MailMessage& message) override;
    std::unique_ptr<af::FtpClient> createFtpClient() override;
    af::ReportRunner& reportRunner() override;
    void showHelp(const QString& file, int context) override;

    const af::LoginData& login() const override { return login_; }
    QVariant setting(const QString& key, const QVariant& def = {}) const override;
    QDateTime now() const override;

    // Asks the server whether `password` is `user`'s (ConfereSenha). False with *message
    // when the server could not answer.
    bool checkPasswordOnServer(const QString& user, const QString& password, QString* message);

    // Tests only: every modal window shown is written to <dir>/dialogs.txt (where it lay,
    // the main window's frame, the focused control, captions that do not fit) with a
    // picture of the screen, and its focus and memo texts again when it closes.
    void setTraceDir(const QString& dir);
    // Where showStatus notes go (the main window's status bar).
    void setStatusSink(std::function<void(const QString&)> sink) { statusSink_ = std::move(sink); }
    // Called for a modal window just before it shows and just after (LoginDialog too).
    void prepareModal(QWidget& form);
    void modalShown(QWidget& form);
    void modalClosed(QWidget& form);
    // Tests only (with a trace directory): each move of the grid's current cell is written
    // as "cell\t<grid>\t<row>\t<field>\t<cell x y w h>\t<row x y w h>" (global).
    void traceGrid(af::TDBGrid& grid);
    // Tests only: one line of the trace file (nothing without a trace directory).
    void traceLine(const QString& line);
    bool tracing() const { return !traceDir_.isEmpty(); }

  private:
    QWidget* dialogParent() const;
    // Message boxes: centred over their opener once their size is known; traced for tests.
    void placeBox(QWidget& box);
    // After a modal window closed: the keyboard back to the window below it.
    void modalEnded();

    HostSettings settings_;
    af::LoginData login_;
    QPointer<QWidget> mainWindow_;
    QPointer<QMdiArea> mdi_;
    std::unique_ptr<BusyWindow> busy_;
    std::unique_ptr<af::ReportRunner> reports_;
    int cursorDepth_ = 0;
    bool unattended_ = false;
    ModalScript script_;
    // The answer the script gives a question with these buttons; mrNone when it has none.
    int scriptedAnswer(const QString& text, int buttons) const;
    int scriptFailures_ = 0;
    QString traceDir_;
    std::function<void(const QString&)> statusSink_;
    int traced_ = 0;
};

}  // namespace afhost
