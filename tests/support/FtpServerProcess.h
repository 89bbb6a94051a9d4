#pragma once
// A real read-only FTP server for tests: tests/support/ftp_server.py (pyftpdlib) over a
// directory, on a free loopback port, optionally with explicit FTPS.
//
//   af::test::FtpServerProcess ftp({.root = dir, .user = "af", .password = "s3cret"});
//   ASSERT_TRUE(ftp.start()) << ftp.error();
//   ... ftp://af@127.0.0.1:ftp.port()/ ...

#include "tests/support/PythonServer.h"

#include <QString>

#include <memory>

class QTemporaryDir;

namespace af::test {

class FtpServerProcess {
  public:
    struct Options {
        QString root;
        QString user = QStringLiteral("af");
        QString password;
        bool tls = false;
    };
    explicit FtpServerProcess(Options options);
    ~FtpServerProcess();
    FtpServerProcess(const FtpServerProcess&) = delete;
    FtpServerProcess& operator=(const FtpServerProcess&) = delete;

    bool start();
    void stop();
    QString error() const { return error_; }
    quint16 port() const { return port_; }
    QString address() const { return QStringLiteral("127.0.0.1:%1").arg(port_); }
    // The password in a 0600 file (the server's --ftp-password-file).
    QString passwordFile() const;
    // With TLS: the server's self-signed certificate.
    QString certificateFile() const;

  private:
    Options options_;
    std::unique_ptr<QTemporaryDir> dir_;
    PythonServer server_;
    QString error_;
    quint16 port_ = 0;
};

}  // namespace af::test
