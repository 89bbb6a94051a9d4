#pragma once
// A real SMTP sink for tests: tests/support/smtp_sink.py (aiosmtpd) on a free loopback port,
// storing every message in a maildir; the messages are read back with Python's email
// package (tests/support/mail_check.py), an independent MIME parser.
//
//   af::test::SmtpSink sink({.user = "relay", .password = "s3cret"});
//   ASSERT_TRUE(sink.start()) << sink.error();
//   ... send to 127.0.0.1:sink.port() ...
//   QJsonArray mails = sink.messages({"s3cret"});  // also reports where a forbidden text occurs

#include "tests/support/PythonServer.h"

#include <QJsonArray>
#include <QString>
#include <QStringList>

#include <memory>

class QTemporaryDir;

namespace af::test {

class SmtpSink {
  public:
    enum class Tls { None, StartTls, Implicit };
    struct Options {
        QString user;  // empty: no AUTH offered
        QString password;
        Tls tls = Tls::None;
        quint16 port = 0;  // 0: a free one
    };

    SmtpSink();
    explicit SmtpSink(Options options);
    ~SmtpSink();
    SmtpSink(const SmtpSink&) = delete;
    SmtpSink& operator=(const SmtpSink&) = delete;

    bool start();
    void stop();
    // Stops the sink and starts it again on the same port with the same maildir: every
    // connection a client kept to it is gone.
    bool restart();
    QString error() const { return error_; }
    quint16 port() const { return port_; }
    QString maildir() const;
    // With TLS: the sink's self-signed certificate, for the client's CA file.
    QString certificateFile() const;

    // Number of messages stored so far.
    int count() const;
    // The client port each stored message came from, in arrival order: one port for two
    // messages means one kept connection.
    QList<int> clientPorts() const;
    // Every message as mail_check.py reads it, in arrival order.
    QJsonArray messages(const QStringList& forbidden = {}) const;

    // The python interpreter that has aiosmtpd (the system's).
    static QString python();

  private:
    Options options_;
    std::unique_ptr<QTemporaryDir> dir_;
    PythonServer server_;
    QString error_;
    quint16 port_ = 0;
};

}  // namespace af::test
