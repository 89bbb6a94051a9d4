#include "tests/support/FtpServerProcess.h"

#include "tests/support/AfServerProcess.h"
#include "tests/support/SmtpSink.h"

#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>

namespace af::test {

FtpServerProcess::FtpServerProcess(Options options) : options_(std::move(options)) {}

FtpServerProcess::~FtpServerProcess() {
    stop();
}

QString FtpServerProcess::passwordFile() const {
    return dir_ ? dir_->filePath(QStringLiteral("ftp-password")) : QString();
}

QString FtpServerProcess::certificateFile() const {
    return dir_ ? dir_->filePath(QStringLiteral("cert.pem")) : QString();
}

bool FtpServerProcess::start() {
    ensureApplication();
    dir_ = std::make_unique<QTemporaryDir>();
    QFile f(passwordFile());
    if (!dir_->isValid() || !f.open(QIODevice::WriteOnly)) {
        error_ = QStringLiteral("cannot write the FTP password file");
        return false;
    }
    f.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    f.write(options_.password.toUtf8() + '\n');
    f.close();
    QStringList args{QStringLiteral(AF_SOURCE_DIR "/tests/support/ftp_server.py"),
                     QStringLiteral("--root"),
                     options_.root,
                     QStringLiteral("--user"),
                     options_.user,
                     QStringLiteral("--password-file"),
                     passwordFile()};
    if (options_.tls) {
        QProcess ssl;
        ssl.start(QStringLiteral("openssl"),
                  {QStringLiteral("req"), QStringLiteral("-x509"), QStringLiteral("-newkey"),
                   QStringLiteral("rsa:2048"), QStringLiteral("-nodes"), QStringLiteral("-days"),
                   QStringLiteral("2"), QStringLiteral("-subj"), QStringLiteral("/CN=127.0.0.1"),
                   QStringLiteral("-addext"), QStringLiteral("subjectAltName=IP:127.0.0.1"),
                   QStringLiteral("-keyout"), dir_->filePath(QStringLiteral("key.pem")),
                   QStringLiteral("-out"), certificateFile()});
        if (!ssl.waitForFinished(60000) || ssl.exitCode() != 0) {
            error_ = QStringLiteral("openssl could not make a certificate");
            return false;
        }
        args << QStringLiteral("--tls") << QStringLiteral("--cert") << certificateFile()
             << QStringLiteral("--key") << dir_->filePath(QStringLiteral("key.pem"));
    }
    proc_ = std::make_unique<QProcess>();
    proc_->start(SmtpSink::python(), args);
    if (!proc_->waitForStarted(10000)) {
        error_ = QStringLiteral("cannot start the FTP server: ") + proc_->errorString();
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
    error_ = QStringLiteral("the FTP server did not start: ") +
             QString::fromUtf8(proc_->readAllStandardError());
    stop();
    return false;
}

void FtpServerProcess::stop() {
    if (proc_ && proc_->state() != QProcess::NotRunning) {
        proc_->terminate();
        if (!proc_->waitForFinished(5000)) {
            proc_->kill();
            proc_->waitForFinished(5000);
        }
    }
    proc_.reset();
}

}  // namespace af::test
