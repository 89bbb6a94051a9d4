#pragma once
// The host-framework service: everything the module asks of the host. The host installs
// its Qt implementation before it calls the module's Initialize; the tests install the
// scripted one. The routine namespaces (Consiste, Orvalis, ...) forward to it.
// The direct-SQL connection is not here: platform/sql/ClientDatabase opens it from settings.

#include <QDateTime>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <QVariantMap>

#include <functional>
#include <memory>

class QWidget;

namespace af {

class ClientDataSet;

enum class MsgKind { Error, Warning, Information, Confirmation };

// Buttons of a message box (combine with |).
enum MsgButton : int {
    mbOK = 1,
    mbCancel = 2,
    mbYes = 4,
    mbNo = 8,
    mbAbort = 16,
    mbRetry = 32,
    mbIgnore = 64,
};

// What closed a dialog or message box. Captioned buttons answer 10, 11, 12, ... in order.
enum ModalResult : int {
    mrNone = 0,
    mrOk = 1,
    mrCancel = 2,
    mrAbort = 3,
    mrRetry = 4,
    mrIgnore = 5,
    mrYes = 6,
    mrNo = 7,
    mrButton1 = 10,
    mrButton2 = 11,
    mrButton3 = 12,
};

// The active module kinds (Geral::ModuloAtiv).
enum ModuloAtivKind : int { kModuloCompras = 4, kModuloSuprimentos = 34 };

// What the operator's log-in gave the host.
struct LoginData {
    QString operador;                              // Orvalis::Operador
    QString nomeOperador;                          // Orvalis::NomeOperador
    QString filiProc;                              // Orvalis::FiliProc, processing branch
    QString nomeFiliProc;                          // Orvalis::NomeFiliProc
    QString webUrl = QStringLiteral("127.0.0.1");  // application server host
    int webPort = 0;                               // application server port
    QString token;                                 // session token from the server's /login
    bool moduFili = false;                         // Orvalis::ModuFili
    int moduloAtiv = kModuloCompras;               // Geral::ModuloAtiv: purchasing or supply
};

// Busy indicator kinds the screens use.
enum BusyKind : int { bkConnecting = 0, bkServerCall = 1, bkListData = 6 };

// One-row picker options.
struct PickOptions {
    bool allowEmpty = false;   // offer "no choice" as an answer
    bool openIfClosed = true;  // open the dataset before showing it
};

// Simple MAPI options (ordinal order matters: the screens pass ordinal 2).
enum MapiOption : int { moLogonUI = 0, moNewSession = 1, moDialog = 2 };

// A message handed to the workstation's mail client.
struct MailMessage {
    QString subject;
    QString body;
    QStringList to;  // each "Name<address>" or a bare address
    QStringList cc;
    QStringList bcc;
    QStringList attachments;  // local file paths
    int options = 0;          // bit (1 << MapiOption)
};

// Simple MAPI result codes.
enum MapiResult : int {
    mapiSuccess = 0,
    mapiUserAbort = 1,
    mapiFailure = 2,
    mapiLoginFailure = 3,
    mapiInsufficientMemory = 5,
    mapiTooManyRecipients = 10,
    mapiAttachmentNotFound = 11,
    mapiAttachmentOpenFailure = 12,
    mapiUnknownRecipient = 14,
    mapiBadRecipType = 15,
    mapiInvalidRecips = 25,
    mapiNotSupported = 26,
};

// An FTP session. Every call returns false on failure and leaves the reason in error().
class FtpClient {
  public:
    enum class TransferType { Binary, Ascii };
    virtual ~FtpClient();
    // Connects and logs in. The password is used for this call only.
    virtual bool connectTo(const QString& host, int port, const QString& user,
                           const QString& password) = 0;
    virtual bool connected() const = 0;
    virtual void setTransferType(TransferType t) = 0;
    // Downloads `remote` into `localFile`, replacing it when `overwrite`.
    virtual bool get(const QString& remote, const QString& localFile, bool overwrite) = 0;
    virtual bool put(const QString& localFile, const QString& remote) = 0;
    // Names in a remote directory.
    virtual bool list(const QString& remoteDir, QStringList& names) = 0;
    virtual void disconnect() = 0;
    virtual QString error() const = 0;
};

// An FTP client that does nothing: every call fails with `reason` (where no FTP client is
// available).
class RefusingFtpClient : public FtpClient {
  public:
    explicit RefusingFtpClient(QString reason) : reason_(std::move(reason)) {}
    bool connectTo(const QString&, int, const QString&, const QString&) override { return false; }
    bool connected() const override { return false; }
    void setTransferType(TransferType) override {}
    bool get(const QString&, const QString&, bool) override { return false; }
    bool put(const QString&, const QString&) override { return false; }
    bool list(const QString&, QStringList&) override { return false; }
    void disconnect() override {}
    QString error() const override { return reason_; }

  private:
    QString reason_;
};

// Runs a report definition (*.QR2 file of reportdefs/).
class ReportRunner {
  public:
    enum class Mode { Preview, Print, Pdf, Csv };
    struct Request {
        QString definitionFile;  // path of the report definition
        QString title;           // overrides the definition's title when not empty
        QVariantMap params;      // query parameters by name (P_..., L_...)
        // Called before the query runs with the parameters the query declares.
        std::function<void(QVariantMap& params)> beforeGetQueryParams;
        Mode mode = Mode::Preview;
        QString outputFile;  // Pdf / Csv
    };
    virtual ~ReportRunner();
    // True when the report ran; false with *message (Portuguese) when it did not.
    virtual bool run(const Request& request, QString* message) = 0;
};

class Framework {
  public:
    virtual ~Framework();

    // --- messages and questions -------------------------------------------------------
    // Message box of the given kind; returns when the user closed it.
    virtual void showMessage(MsgKind kind, const QString& text, const QString& caption = {}) = 0;
    // Yes/no question; true for yes.
    virtual bool askYesNo(const QString& text, const QString& caption = {}) = 0;
    // Message box with the MsgButton set `buttons`; returns the ModalResult of the button.
    virtual int ask(MsgKind kind, const QString& text, int buttons,
                    const QString& caption = {}) = 0;
    // Box with captioned buttons; returns 10 for the first, 11 for the second, ...,
    // mrCancel when closed without a button.
    virtual int askCaptioned(MsgKind kind, const QString& text, const QStringList& buttonCaptions,
                             const QString& caption = {}) = 0;
    // Asks one line of text; false when cancelled. `value` holds the default and the answer.
    virtual bool inputText(const QString& caption, const QString& prompt, QString& value) = 0;

    // --- pickers -----------------------------------------------------------------------
    // One-row picker; true when a row was picked, the dataset then stands on it.
    virtual bool pickRow(ClientDataSet& data, const QString& caption,
                         const PickOptions& options) = 0;
    // Several-row picker; `keys` holds the preselected keys of `keyField` and gets the picked
    // ones; false when cancelled (keys untouched).
    virtual bool pickRows(ClientDataSet& data, const QString& keyField, const QString& caption,
                          QStringList& keys) = 0;
    // Search dialog over a dataset's columns; true when a row was found, the dataset stands on it.
    virtual bool search(ClientDataSet& data, const QString& caption) = 0;

    // --- host services -----------------------------------------------------------------
    // Asks `user`'s password and has the server check it; true when confirmed. Never keeps it.
    virtual bool confirmPassword(const QString& user, const QString& caption,
                                 const QString& prompt) = 0;
    // Directory chooser starting at `dir`; true with `dir` set to the chosen one.
    virtual bool chooseDirectory(QString& dir, const QString& caption, bool allowCreate,
                                 int helpContext) = 0;
    // Busy indicator of a BusyKind over `owner` (nullptr: the main window), with its text.
    virtual void showBusy(QWidget* owner, int kind, const QString& text) = 0;
    virtual void hideBusy() = 0;
    // A passing note in the host's status line (nothing to answer).
    virtual void showStatus(const QString& text) { (void)text; }
    // Wait cursor, nested: shown while pushes outnumber pops.
    virtual void pushWaitCursor() = 0;
    virtual void popWaitCursor() = 0;
    // Shows `form` modally; returns its ModalResult.
    virtual int showModal(QWidget& form) = 0;
    // Hands a message to the workstation's mail client; a MapiResult.
    virtual int sendMail(const MailMessage& message) = 0;
    virtual std::unique_ptr<FtpClient> createFtpClient() = 0;
    virtual ReportRunner& reportRunner() = 0;
    // Opens help `file` at `context`.
    virtual void showHelp(const QString& file, int context) = 0;

    // --- data and environment ----------------------------------------------------------
    virtual const LoginData& login() const = 0;
    // Workstation setting (host settings file); `def` when absent.
    virtual QVariant setting(const QString& key, const QVariant& def = {}) const = 0;
    // The workstation's clock ("now" of every date rule).
    virtual QDateTime now() const = 0;

    // The installed service; throws std::logic_error when none is installed.
    static Framework& instance();
    static bool installed();
    // Installs `fw` (not owned); nullptr uninstalls.
    static void install(Framework* fw);
};

}  // namespace af
