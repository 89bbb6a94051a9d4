#include "tests/support/SmtpSink.h"

#include "tests/support/AfServerProcess.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>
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
    stop();
}

QString SmtpSink::python() {
    return QFileInfo::exists(QStringLiteral("/usr/bin/python3"))
               ? QStringLiteral("/usr/bin/python3")
               : QStringLiteral("python3");
}

QString SmtpSink::maildir() const {
    return dir_ ? dir_->filePath(QStringLiteral("maildir")) : QString();
}

QString SmtpSink::certificateFile() const {
    return dir_ ? dir_->filePath(QStringLiteral("cert.pem")) : QString();
}

bool SmtpSink::start() {
    ensureApplication();
    if (!dir_) dir_ = std::make_unique<QTemporaryDir>();
    if (!dir_->isValid()) {
        error_ = QStringLiteral("no temporary directory");
        return false;
    }
    QStringList args{supportDir() + QStringLiteral("/smtp_sink.py"), QStringLiteral("--maildir"),
                     maildir()};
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
        // A throwaway self-signed certificate for 127.0.0.1.
        QProcess ssl;
        ssl.start(QStringLiteral("openssl"),
                  {QStringLiteral("req"), QStringLiteral("-x509"), QStringLiteral("-newkey"),
                   QStringLiteral("rsa:2048"), QStringLiteral("-nodes"), QStringLiteral("-days"),
                   QStringLiteral("2"), QStringLiteral("-subj"), QStringLiteral("/CN=127.0.0.1"),
                   QStringLiteral("-addext"), QStringLiteral("subjectAltName=IP:127.0.0.1"),
                   QStringLiteral("-keyout"), dir_->filePath(QStringLiteral("key.pem")),
                   QStringLiteral("-out"), certificateFile()});
        if (!ssl.waitForFinished(60000) || ssl.exitCode() != 0) {
            error_ = QStringLiteral("openssl could not make a certificate: ") +
                     QString::fromUtf8(ssl.readAllStandardError());
            return false;
        }
        args << QStringLiteral("--tls")
             << (options_.tls == Tls::StartTls ? QStringLiteral("starttls")
                                               : QStringLiteral("implicit"))
             << QStringLiteral("--cert") << certificateFile() << QStringLiteral("--key")
             << dir_->filePath(QStringLiteral("key.pem"));
    }
    proc_ = std::make_unique<QProcess>();
    proc_->setProcessChannelMode(QProcess::SeparateChannels);
    proc_->start(python(), args);
    if (!proc_->waitForStarted(10000)) {
        error_ = QStringLiteral("cannot start %1: %2").arg(python(), proc_->errorString());
        return false;
    }
    static const QRegularExpression listening(
        QStringLiteral("listening on 127\\.0\\.0\\.1:(\\d+)"));
    QByteArray out;
    QElapsedTimer t;
    t.start();
    while (t.elapsed() < 30000) {
        if (!proc_->waitForReadyRead(200) && proc_->state() != QProcess::Running) break;
        out += proc_->readAllStandardOutput();
        const auto m = listening.match(QString::fromUtf8(out));
        if (m.hasMatch()) {
            port_ = quint16(m.captured(1).toUInt());
            return true;
        }
    }
    error_ = QStringLiteral("the SMTP sink did not start: ") +
             QString::fromUtf8(proc_->readAllStandardError());
    stop();
    return false;
}

void SmtpSink::stop() {
    if (proc_ && proc_->state() != QProcess::NotRunning) {
        proc_->terminate();
        if (!proc_->waitForFinished(5000)) {
            proc_->kill();
            proc_->waitForFinished(5000);
        }
    }
    proc_.reset();
}

bool SmtpSink::restart() {
    stop();
    options_.port = port_;
    return start();
}

int SmtpSink::count() const {
    QFile f(maildir() + QStringLiteral("/envelopes.jsonl"));
    if (!f.open(QIODevice::ReadOnly)) return 0;
    return int(f.readAll().count('\n'));
}

QList<int> SmtpSink::clientPorts() const {
    QList<int> out;
    QFile f(maildir() + QStringLiteral("/envelopes.jsonl"));
    if (!f.open(QIODevice::ReadOnly)) return out;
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
    if (!p.waitForFinished(60000) || p.exitCode() != 0) return {};
    return QJsonDocument::fromJson(p.readAllStandardOutput()).array();
}

}  // namespace af::test
