#pragma once
// What the benchmarks that talk to real servers share: waiting for a child process to say
// where it listens, the local SMTP sink (tests/support/smtp_sink.py) with a count of the
// messages it really stored, and the timing of one batch.

#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QString>

#include <functional>
#include <memory>

namespace af::bench {

// Reads the lines a child prints until one matches `re` (its first capture is the port);
// 0 when the child ended or a minute passed first.
inline quint16 waitForListening(QProcess& p, const QRegularExpression& re) {
    QDeadlineTimer deadline(60000);
    while (!deadline.hasExpired()) {
        if (!p.canReadLine() && !p.waitForReadyRead(1000)) {
            if (p.state() == QProcess::NotRunning) return 0;
            continue;
        }
        while (p.canReadLine()) {
            const auto m = re.match(QString::fromUtf8(p.readLine()).trimmed());
            if (m.hasMatch()) return quint16(m.captured(1).toUInt());
        }
    }
    return 0;
}

// Ends a child, killing it when it does not end by itself.
inline void stopProcess(QProcess* p) {
    if (!p || p->state() == QProcess::NotRunning) return;
    p->terminate();
    if (!p->waitForFinished(5000)) {
        p->kill();
        p->waitForFinished(5000);
    }
}

// An authenticating aiosmtpd sink on a free loopback port, its maildir under `dir`.
class SmtpSinkProcess {
  public:
    ~SmtpSinkProcess() { stop(); }
    void stop() { stopProcess(proc_.get()); }

    // Empty when listening, otherwise what went wrong.
    QString start(const QString& dir, const QString& user, const QString& password) {
        dir_ = dir;
        QFile pw(dir + QStringLiteral("/sink-password"));
        if (!pw.open(QIODevice::WriteOnly)) return QStringLiteral("cannot write the password file");
        pw.write(password.toUtf8());
        pw.close();
        proc_ = std::make_unique<QProcess>();
        proc_->setStandardErrorFile(QProcess::nullDevice());
        proc_->start(QStringLiteral("/usr/bin/python3"),
                     {QStringLiteral(AF_SOURCE_DIR "/tests/support/smtp_sink.py"),
                      QStringLiteral("--maildir"), maildir(), QStringLiteral("--user"), user,
                      QStringLiteral("--password-file"), pw.fileName()});
        static const QRegularExpression re(QStringLiteral("^listening on 127\\.0\\.0\\.1:(\\d+)"));
        port_ = waitForListening(*proc_, re);
        return port_ ? QString() : QStringLiteral("the SMTP sink did not start");
    }
    quint16 port() const { return port_; }
    QString maildir() const { return dir_ + QStringLiteral("/maildir"); }
    // Messages the sink accepted and stored so far (one envelope line each).
    int stored() const {
        QFile f(maildir() + QStringLiteral("/envelopes.jsonl"));
        return f.open(QIODevice::ReadOnly) ? int(f.readAll().count('\n')) : 0;
    }

  private:
    QString dir_;
    std::unique_ptr<QProcess> proc_;
    quint16 port_ = 0;
};

// Milliseconds one run of `run` took; -1 when it failed.
inline double timedMs(const std::function<bool()>& run) {
    QElapsedTimer t;
    t.start();
    if (!run()) return -1;
    return double(t.nsecsElapsed()) / 1e6;
}

}  // namespace af::bench
