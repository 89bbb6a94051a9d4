// The libcurl FTP client of the host against a real pyftpdlib server on loopback.
#include "host/CurlFtpClient.h"
#include "tests/support/FtpServerProcess.h"

#include <QDir>
#include <QFile>
#include <QTcpServer>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

using af::test::FtpServerProcess;
using afhost::CurlFtpClient;

const QString kUser = QStringLiteral("leitor");
const QString kPassword = QStringLiteral("s3nha&FTP=ok");

// Bytes a text-mode transfer rewrites: bare LF, CR LF, a NUL, high bytes.
QByteArray binaryContent() {
    QByteArray b("%PDF-1.4\n\xe2\x80\x9c\r\nline\nmore\r\n");
    b.append('\0');
    for (int i = 0; i < 4096; ++i) b.append(char(i % 256));
    return b;
}

QByteArray readAll(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

bool writeFile(const QString& path, const QByteArray& data) {
    QFile f(path);
    return f.open(QIODevice::WriteOnly) && f.write(data) == data.size();
}

class FtpClientTest : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(area_.isValid());
        ASSERT_TRUE(QDir(area_.path()).mkpath(QStringLiteral("docs")));
        ASSERT_TRUE(writeFile(area_.filePath(QStringLiteral("docs/AF1.PDF")), binaryContent()));
        ASSERT_TRUE(local_.isValid());
    }
    QTemporaryDir area_;
    QTemporaryDir local_;
};

TEST_F(FtpClientTest, BinaryDownloadIsByteIdenticalAndReplacesTheLocalFile) {
    FtpServerProcess ftp({area_.path(), kUser, kPassword, false});
    ASSERT_TRUE(ftp.start()) << ftp.error().toStdString();
    const QString target = local_.filePath(QStringLiteral("AF1.PDF"));
    ASSERT_TRUE(writeFile(target, "old copy"));
    CurlFtpClient c;
    ASSERT_TRUE(c.connectTo(QStringLiteral("127.0.0.1"), ftp.port(), kUser, kPassword))
        << c.error().toStdString();
    EXPECT_TRUE(c.connected());
    c.setTransferType(af::FtpClient::TransferType::Binary);
    ASSERT_TRUE(c.get(QStringLiteral("/docs/AF1.PDF"), target, true)) << c.error().toStdString();
    EXPECT_EQ(readAll(target), binaryContent());
    // Without overwrite an existing file stays as it is.
    EXPECT_FALSE(c.get(QStringLiteral("/docs/AF1.PDF"), target, false));
    QStringList names;
    ASSERT_TRUE(c.list(QStringLiteral("/docs/"), names)) << c.error().toStdString();
    EXPECT_EQ(names, QStringList{QStringLiteral("AF1.PDF")});
    c.disconnect();
    EXPECT_FALSE(c.connected());
}

// Why the client transfers in binary: a text-mode transfer rewrites the line ends.
TEST_F(FtpClientTest, AsciiTransferChangesTheBytes) {
    FtpServerProcess ftp({area_.path(), kUser, kPassword, false});
    ASSERT_TRUE(ftp.start()) << ftp.error().toStdString();
    CurlFtpClient c;
    ASSERT_TRUE(c.connectTo(QStringLiteral("127.0.0.1"), ftp.port(), kUser, kPassword))
        << c.error().toStdString();
    c.setTransferType(af::FtpClient::TransferType::Ascii);
    const QString target = local_.filePath(QStringLiteral("ascii.pdf"));
    ASSERT_TRUE(c.get(QStringLiteral("/docs/AF1.PDF"), target, true)) << c.error().toStdString();
    EXPECT_NE(readAll(target), binaryContent());
}

TEST_F(FtpClientTest, FailuresLeaveNoLocalFile) {
    FtpServerProcess ftp({area_.path(), kUser, kPassword, false});
    ASSERT_TRUE(ftp.start()) << ftp.error().toStdString();
    // A port nobody listens on.
    QTcpServer probe;
    ASSERT_TRUE(probe.listen(QHostAddress::LocalHost));
    const quint16 closed = probe.serverPort();
    probe.close();
    struct Case {
        const char* name;
        quint16 port;
        QString password;
        QString remote;
        bool connects;
    };
    const Case cases[] = {
        {"refused log-in", ftp.port(), QStringLiteral("errada"), QStringLiteral("/docs/AF1.PDF"),
         false},
        {"unreachable host", closed, kPassword, QStringLiteral("/docs/AF1.PDF"), false},
        {"missing remote file", ftp.port(), kPassword, QStringLiteral("/docs/NAO.PDF"), true},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        const QString target = local_.filePath(QStringLiteral("out.pdf"));
        CurlFtpClient c;
        const bool connected = c.connectTo(QStringLiteral("127.0.0.1"), k.port, kUser, k.password);
        EXPECT_EQ(connected, k.connects) << c.error().toStdString();
        EXPECT_FALSE(c.get(k.remote, target, true));
        EXPECT_FALSE(c.error().isEmpty());
        EXPECT_FALSE(c.error().contains(kPassword)) << "the password must not show in an error";
        EXPECT_FALSE(QFile::exists(target));
    }
}

// FTPS log-in on the control channel. (This pyftpdlib resets curl's TLS handshake on the
// data channel, its issue 604, so a transfer over FTPS is not exercised here.)
TEST_F(FtpClientTest, FtpsLogInTrustsOnlyTheGivenCertificate) {
    FtpServerProcess ftp({area_.path(), kUser, kPassword, true});
    ASSERT_TRUE(ftp.start()) << ftp.error().toStdString();
    CurlFtpClient trusted({true, ftp.certificateFile()});
    EXPECT_TRUE(trusted.connectTo(QStringLiteral("127.0.0.1"), ftp.port(), kUser, kPassword))
        << trusted.error().toStdString();
    CurlFtpClient wrongPassword({true, ftp.certificateFile()});
    EXPECT_FALSE(wrongPassword.connectTo(QStringLiteral("127.0.0.1"), ftp.port(), kUser,
                                         QStringLiteral("x")));
    CurlFtpClient untrusted({true, QString()});
    EXPECT_FALSE(untrusted.connectTo(QStringLiteral("127.0.0.1"), ftp.port(), kUser, kPassword));
    // A plain client never sends the password to a server that demands TLS.
    CurlFtpClient plain;
    EXPECT_FALSE(plain.connectTo(QStringLiteral("127.0.0.1"), ftp.port(), kUser, kPassword));
}

}  // namespace
