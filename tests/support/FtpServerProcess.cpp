/*
 * Runs a Python FTP server over a directory for tests, leaving the child process itself to
 * PythonServer. Starting writes the password, and with TLS a fresh certificate and key, into a
 * temporary directory, then hands those paths to the script as arguments. The path getters are
 * empty until start() has created that directory, which lasts until the next start() or
 * destruction.
 */
#include "tests/support/FtpServerProcess.h"

#include "tests/support/AfServerProcess.h"
#include "tests/support/PythonServer.h"

#include <QFile>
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
    // The mode is narrowed while the file is still empty, so the password is not stored under
    // wider default permissions.
    f.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    f.write(options_.password.toUtf8() + '\n');
    f.close();
    QStringList args{QStringLiteral("--root"),          options_.root,
                     QStringLiteral("--user"),          options_.user,
                     QStringLiteral("--password-file"), passwordFile()};
    if (options_.tls) {
        error_ = PythonServer::makeCertificate(certificateFile(),
                                               dir_->filePath(QStringLiteral("key.pem")));
        if (!error_.isEmpty()) return false;
        args << QStringLiteral("--tls") << QStringLiteral("--cert") << certificateFile()
             << QStringLiteral("--key") << dir_->filePath(QStringLiteral("key.pem"));
    }
    // PythonServer clears its port before each launch, so a failed start copies 0 into port_.
    error_ = server_.start(QStringLiteral("the FTP server"), QStringLiteral("ftp_server.py"), args);
    port_ = server_.port();
    return error_.isEmpty();
}

void FtpServerProcess::stop() {
    server_.stop();
}

}  // namespace af::test
