/*
 * Launches a Python test server script and learns its port from the "listening on" line it prints.
 * start() ends any earlier child, then polls stdout until the line appears, the child exits or 30
 * seconds pass; it returns an empty text on success and the reason otherwise. stop() is the shared
 * way out for failures, restarts and destruction, and resets both process and port.
 */
#include "tests/support/PythonServer.h"

#include "tests/support/AfServerProcess.h"

#include <QElapsedTimer>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>

namespace af::test {

PythonServer::PythonServer() = default;

PythonServer::~PythonServer() {
    stop();
}

QString PythonServer::python() {
    return QFileInfo::exists(QStringLiteral("/usr/bin/python3"))
               ? QStringLiteral("/usr/bin/python3")
               : QStringLiteral("python3");
}

QString PythonServer::makeCertificate(const QString& certFile, const QString& keyFile) {
    QProcess ssl;
    // The key is left unencrypted so a server can load it without a passphrase prompt. Clients
    // that connect by IP match the address against subjectAltName, hence the IP entry beside the
    // CN.
    ssl.start(QStringLiteral("openssl"),
              {QStringLiteral("req"), QStringLiteral("-x509"), QStringLiteral("-newkey"),
               QStringLiteral("rsa:2048"), QStringLiteral("-nodes"), QStringLiteral("-days"),
               QStringLiteral("2"), QStringLiteral("-subj"), QStringLiteral("/CN=127.0.0.1"),
               QStringLiteral("-addext"), QStringLiteral("subjectAltName=IP:127.0.0.1"),
               QStringLiteral("-keyout"), keyFile, QStringLiteral("-out"), certFile});
    if (!ssl.waitForFinished(60000) || ssl.exitCode() != 0)
        return QStringLiteral("openssl could not make a certificate: ") +
               QString::fromUtf8(ssl.readAllStandardError());
    return {};
}

QString PythonServer::start(const QString& what, const QString& script, const QStringList& args) {
    ensureApplication();
    stop();
    proc_ = std::make_unique<QProcess>();
    proc_->setProcessChannelMode(QProcess::SeparateChannels);
    proc_->start(python(),
                 QStringList{QStringLiteral(AF_SOURCE_DIR "/tests/support/") + script} + args);
    if (!proc_->waitForStarted(10000))
        return QStringLiteral("cannot start %1 (%2): %3").arg(what, python(), proc_->errorString());
    static const QRegularExpression listening(
        QStringLiteral("listening on 127\\.0\\.0\\.1:(\\d+)"));
    QByteArray out;
    QElapsedTimer t;
    t.start();
    while (t.elapsed() < 30000) {
        // A 200 ms wait without output is normal while Python loads; only a child that has also
        // exited ends the loop early.
        if (!proc_->waitForReadyRead(200) && proc_->state() != QProcess::Running) break;
        out += proc_->readAllStandardOutput();
        const auto m = listening.match(QString::fromUtf8(out));
        if (m.hasMatch()) {
            port_ = quint16(m.captured(1).toUInt());
            return {};
        }
    }
    // Stderr has to be read before stop(), which destroys the process object and its buffers.
    const QString err = QStringLiteral("%1 did not start: ").arg(what) +
                        QString::fromUtf8(proc_->readAllStandardError());
    stop();
    return err;
}

void PythonServer::stop() {
    // Asks politely first, then kills after 5 seconds. Without a live child only the resets below
    // run, so repeated calls are harmless.
    if (proc_ && proc_->state() != QProcess::NotRunning) {
        proc_->terminate();
        if (!proc_->waitForFinished(5000)) {
            proc_->kill();
            proc_->waitForFinished(5000);
        }
    }
    proc_.reset();
    port_ = 0;
}

}  // namespace af::test
