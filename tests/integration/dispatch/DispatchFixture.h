#pragma once
// One af-server with an FTP area (a temporary directory served by a read-only pyftpdlib
// account) and branch 0001 relaying through an SMTP sink; the session's operator COMP01 holds
// "GEAF"; suppliers 1001 (copy address), 1002 (takes a zip) with e-mail addresses.

#include "tests/integration/mail/MailFixture.h"
#include "tests/support/FtpServerProcess.h"

#include <QCryptographicHash>
#include <QFile>
#include <QProcess>

namespace af::test {

inline const QString kFtpUser = QStringLiteral("leitor-af");
inline const QString kFtpPassword = QStringLiteral("Ftp-Sênha-91c2");

inline QByteArray sha256Hex(const QByteArray& data) {
    return QCryptographicHash::hash(data, QCryptographicHash::Sha256).toHex();
}
inline QByteArray fileBytes(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}
// A program's standard output (pdftotext, python3), empty when it failed.
inline QString runTool(const QString& program, const QStringList& args) {
    QProcess p;
    p.start(program, args);
    if (!p.waitForFinished(60000) || p.exitCode() != 0) return {};
    return QString::fromUtf8(p.readAllStandardOutput());
}

template <typename Suite>
class DispatchSuite : public ::testing::Test {
  public:
    static void SetUpTestSuite() {
        if (!AfServerProcess::skipReason().isEmpty()) return;
        keyDir_ = new QTemporaryDir();
        area_ = new QTemporaryDir();
        ftp_ = new FtpServerProcess({area_->path(), kFtpUser, kFtpPassword, false});
        if (!ftp_->start()) {
            startError_ = ftp_->error();
            return;
        }
        sink_ = new SmtpSink({kRelayUser, kRelayPassword, SmtpSink::Tls::None});
        if (!sink_->start()) {
            startError_ = sink_->error();
            return;
        }
        server_ = new MethodsServer();
        if (!server_->start({QStringLiteral("--key-file"), keyFile(), QStringLiteral("--ftp-dir"),
                             area_->path(), QStringLiteral("--ftp-address"), ftp_->address(),
                             QStringLiteral("--ftp-login"), kFtpUser,
                             QStringLiteral("--ftp-password-file"), ftp_->passwordFile()})) {
            startError_ = server_->error();
            return;
        }
        startError_ = runAdmin(
            server_->process(), keyFile(),
            {QStringLiteral("--set-smtp"), QStringLiteral("0001"), QStringLiteral("--smtp-host"),
             QStringLiteral("127.0.0.1"), QStringLiteral("--smtp-port"),
             QString::number(sink_->port()), QStringLiteral("--smtp-login"), kRelayUser,
             QStringLiteral("--smtp-password-stdin")},
            kRelayPassword);
        if (!startError_.isEmpty()) return;
        store::Store& s = server_->store();
        s.exec(QStringLiteral(
            "INSERT INTO AUTGRUPOP (CDGRUPOPER, IDAUTGRUPOP) VALUES ('COMPRAS', 'GEAF')"));
        s.exec(QStringLiteral(
            "UPDATE FORNECEDOR SET NMFANTFORN = 'Alfa', DSEMAILCOT = 'alfa@fornecedor.invalid',"
            " DSMAILCOTCOP = 'copia@fornecedor.invalid' WHERE CDFORNECED = '1001'"));
        s.exec(QStringLiteral(
            "UPDATE FORNECEDOR SET NMFANTFORN = 'Beta', DSEMAILCOT = 'beta@fornecedor.invalid',"
            " IDUTILZIPAF = 'S' WHERE CDFORNECED = '1002'"));
        s.exec(
            QStringLiteral("UPDATE PARAMFILIAL SET DSLINKECOMMERCE = 'https://portal.invalid/af' "
                           "WHERE CDFILIAL = '0003'"));
    }
    static void TearDownTestSuite() {
        delete server_;
        delete sink_;
        delete ftp_;
        delete area_;
        delete keyDir_;
        server_ = nullptr;
        sink_ = nullptr;
        ftp_ = nullptr;
        area_ = nullptr;
        keyDir_ = nullptr;
    }
    void SetUp() override {
        AF_SKIP_WITHOUT_SERVER_DB();
        ASSERT_TRUE(startError_.isEmpty()) << startError_.toStdString();
    }
    static QString keyFile() { return keyDir_->filePath(QStringLiteral("af-server.key")); }
    static CallReply call(const QString& m, const QVariantList& args) {
        return server_->call(m, args);
    }
    static store::Store& db() { return server_->store(); }

    static inline MethodsServer* server_ = nullptr;
    static inline SmtpSink* sink_ = nullptr;
    static inline FtpServerProcess* ftp_ = nullptr;
    static inline QTemporaryDir* area_ = nullptr;
    static inline QTemporaryDir* keyDir_ = nullptr;
    static inline QString startError_;
};

}  // namespace af::test
