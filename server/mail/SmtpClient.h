#pragma once
// Sends one message over SMTP with libcurl: plain, STARTTLS (required, never downgraded)
// or implicit TLS, with AUTH when a login is given.

#include <QByteArray>
#include <QString>
#include <QStringList>

namespace af::mail {

struct SmtpSettings {
    QString host;
    int port = 25;
    bool implicitTls = false;  // smtps: TLS from the first byte
    bool startTls = false;     // STARTTLS required before anything else is sent
    QString login;
    QString password;  // never logged; only handed to libcurl
    QString caFile;    // trusted CAs for TLS; empty: the system's
    // Connecting may take this long, the whole transfer three times as long: a server that
    // does not answer holds a worker no longer than that.
    int timeoutSeconds = 10;
};

struct SmtpResult {
    bool ok = false;
    QString error;  // libcurl's reason when not ok (never holds the password)
};

// Once per process, before any thread sends.
void globalInit();

// Sends `message` (CR LF lines) from `from` to every address of `to`.
SmtpResult sendSmtp(const SmtpSettings& settings, const QString& from, const QStringList& to,
                    const QByteArray& message);

}  // namespace af::mail
