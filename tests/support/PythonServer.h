#pragma once
// One of the python servers of tests/support (smtp_sink.py, ftp_server.py) as a child
// process: started on a free loopback port, its "listening on 127.0.0.1:<port>" line awaited,
// ended with the object.

#include <QString>
#include <QStringList>

#include <memory>

class QProcess;

namespace af::test {

class PythonServer {
  public:
    PythonServer();
    ~PythonServer();
    PythonServer(const PythonServer&) = delete;
    PythonServer& operator=(const PythonServer&) = delete;

    // Runs tests/support/<script> with `args`. Empty when it listens; otherwise why not,
    // with what the script wrote on its error output. `what` names it in that text.
    QString start(const QString& what, const QString& script, const QStringList& args);
    void stop();
    quint16 port() const { return port_; }

    // The interpreter that has aiosmtpd and pyftpdlib (the system's).
    static QString python();
    // A throwaway self-signed certificate for 127.0.0.1; empty when written, else the error.
    static QString makeCertificate(const QString& certFile, const QString& keyFile);

  private:
    std::unique_ptr<QProcess> proc_;
    quint16 port_ = 0;
};

}  // namespace af::test
