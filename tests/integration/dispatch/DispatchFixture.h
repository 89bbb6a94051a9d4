/*
 * Sets up once per suite what the dispatch tests share: a temporary directory, an FTP process
 * serving it and an af-server that knows both, followed by the seed rows. The order is fixed,
 * because the server takes the FTP address and password file as arguments and the rows need its
 * database. The small helpers read files, hash them and run outside tools for the comparisons.
 */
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

// Lower-case hex, the same form that Python's hexdigest prints.
inline QByteArray sha256Hex(const QByteArray& data) {
    return QCryptographicHash::hash(data, QCryptographicHash::Sha256).toHex();
}
// A file that cannot be opened looks the same as an empty one, so a caller should check the
// content before comparing two results.
inline QByteArray fileBytes(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}
// A program's standard output (pdftotext, python3), empty when it failed.
inline QString runTool(const QString& program, const QStringList& args) {
    QProcess p;
    p.start(program, args);
    // A tool gets 60 seconds to finish.
    if (!p.waitForFinished(60000) || p.exitCode() != 0) return {};
    return QString::fromUtf8(p.readAllStandardOutput());
}

template <typename Suite>
class DispatchSuite : public MailSuite<Suite> {
    using Base = MailSuite<Suite>;

  public:
    static void SetUpTestSuite() {
        // Both pointers stay null when the suite is skipped, and deleting them later has no
        // effect.
        if (!AfServerProcess::skipReason().isEmpty()) return;
        area_ = new QTemporaryDir();
        ftp_ = new FtpServerProcess({area_->path(), kFtpUser, kFtpPassword, false});
        if (!ftp_->start()) {
            // The reason goes into the base's error field, and the server is not started without
            // its FTP area.
            Base::startError_ = ftp_->error();
            return;
        }
        Base::startServer({QStringLiteral("--ftp-dir"), area_->path(),
                           QStringLiteral("--ftp-address"), ftp_->address(),
                           QStringLiteral("--ftp-login"), kFtpUser,
                           QStringLiteral("--ftp-password-file"), ftp_->passwordFile()});
        if (!Base::startError_.isEmpty()) return;
        store::Store& s = Base::db();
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
        // Taken down in reverse: first the base, whose server was given the area, then the FTP
        // process, and last the directory, which removes its files.
        Base::TearDownTestSuite();
        delete ftp_;
        delete area_;
        ftp_ = nullptr;
        area_ = nullptr;
    }

    static inline FtpServerProcess* ftp_ = nullptr;
    static inline QTemporaryDir* area_ = nullptr;
};

}  // namespace af::test
