/*
 * Runs the Python SMTP sink as a child process for a test and reads back what it stored. `start()`
 * prepares a temporary directory, writes the password file and certificate the options ask for,
 * and passes their paths on the script's command line through `server_`. After that the directory
 * is the only link: `count()` and `clientPorts()` parse the `envelopes.jsonl` the sink keeps in
 * the maildir, while `messages()` has a second Python script read the mails.
 */
#include "tests/support/SmtpSink.h"

#include "tests/support/AfServerProcess.h"
#include "tests/support/PythonServer.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>

namespace af::test {

namespace {

QString supportDir() {
    return QStringLiteral(AF_SOURCE_DIR "/tests/support");
}

}  // namespace

SmtpSink::SmtpSink() : SmtpSink(Options{}) {}

SmtpSink::SmtpSink(Options options) : options_(std::move(options)) {}

SmtpSink::~SmtpSink() {
    // The process ends before the members go, so `dir_` is not removed under a running sink.
    stop();
}

QString SmtpSink::python() {
    return PythonServer::python();
}

QString SmtpSink::maildir() const {
    return dir_ ? dir_->filePath(QStringLiteral("maildir")) : QString();
}

QString SmtpSink::certificateFile() const {
    return dir_ ? dir_->filePath(QStringLiteral("cert.pem")) : QString();
}

bool SmtpSink::start() {
    ensureApplication();
    // Created once and kept over `stop()`, so a restarted sink finds the mails and envelopes
    // already stored.
    if (!dir_) dir_ = std::make_unique<QTemporaryDir>();
    if (!dir_->isValid()) {
        error_ = QStringLiteral("no temporary directory");
        return false;
    }
    QStringList args{QStringLiteral("--maildir"), maildir()};
    if (options_.port) args << QStringLiteral("--port") << QString::number(options_.port);
    if (!options_.user.isEmpty()) {
        const QString pwFile = dir_->filePath(QStringLiteral("password"));
        QFile f(pwFile);
        if (!f.open(QIODevice::WriteOnly)) {
            error_ = QStringLiteral("cannot write the sink's password file");
            return false;
        }
        f.write(options_.password.toUtf8());
        f.close();
        args << QStringLiteral("--user") << options_.user << QStringLiteral("--password-file")
             << pwFile;
    }
    if (options_.tls != Tls::None) {
        error_ = PythonServer::makeCertificate(certificateFile(),
                                               dir_->filePath(QStringLiteral("key.pem")));
        if (!error_.isEmpty()) return false;
        args << QStringLiteral("--tls")
             << (options_.tls == Tls::StartTls ? QStringLiteral("starttls")
                                               : QStringLiteral("implicit"))
             << QStringLiteral("--cert") << certificateFile() << QStringLiteral("--key")
             << dir_->filePath(QStringLiteral("key.pem"));
    }
    // An empty string means success here, so this also clears an error left by an earlier attempt.
    error_ = server_.start(QStringLiteral("the SMTP sink"), QStringLiteral("smtp_sink.py"), args);
    port_ = server_.port();
    return error_.isEmpty();
}

void SmtpSink::stop() {
    server_.stop();
}

bool SmtpSink::restart() {
    stop();
    // Pins the port the last start got; without it a sink started with port 0 could come back on
    // another one.
    options_.port = port_;
    return start();
}

int SmtpSink::count() const {
    QFile f(maildir() + QStringLiteral("/envelopes.jsonl"));
    if (!f.open(QIODevice::ReadOnly)) return 0;
    // One newline per stored message, so a line still being written is not counted.
    return int(f.readAll().count('\n'));
}

QList<int> SmtpSink::clientPorts() const {
    QList<int> out;
    QFile f(maildir() + QStringLiteral("/envelopes.jsonl"));
    if (!f.open(QIODevice::ReadOnly)) return out;
    // The split leaves an empty piece after the final newline; parsed, it would add a port 0.
    for (const QByteArray& line : f.readAll().split('\n'))
        if (!line.isEmpty())
            out << QJsonDocument::fromJson(line)
                       .object()
                       .value(QStringLiteral("peer_port"))
                       .toInt();
    return out;
}

QJsonArray SmtpSink::messages(const QStringList& forbidden) const {
    QStringList args{supportDir() + QStringLiteral("/mail_check.py"), maildir()};
    for (const QString& f : forbidden) args << QStringLiteral("--forbid") << f;
    QProcess p;
    p.start(python(), args);
    // A failed check gives the same empty array as an empty maildir.
    if (!p.waitForFinished(60000) || p.exitCode() != 0) return {};
    return QJsonDocument::fromJson(p.readAllStandardOutput()).array();
}

}  // namespace af::test
