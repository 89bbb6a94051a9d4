// The workstation's mail-client path as the module runs it: Stutmapi::SendMail through the
// host's framework to the xdg-email found on PATH. Here that is a recorder script (the mail
// client itself cannot run on a test machine) that keeps the argument vector it was given.
#include "host/QtFramework.h"
#include "platform/framework/HostUnits.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

class MailClientHandover : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(dir_.isValid());
        const QString tool = dir_.filePath(QStringLiteral("xdg-email"));
        QFile t(tool);
        ASSERT_TRUE(t.open(QIODevice::WriteOnly));
        // Each argument NUL-terminated, so line breaks and blanks inside one stay visible.
        t.write(
            "#!/bin/sh\nfor a in \"$@\"; do printf '%s\\0' \"$a\"; done > \"$AF_MAIL_RECORD\"\n");
        t.close();
        t.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        path_ = qgetenv("PATH");
        qputenv("PATH", QFile::encodeName(dir_.path()) + ':' + path_);
        qputenv("AF_MAIL_RECORD", QFile::encodeName(record()));
        af::Framework::install(&fw_);
    }
    void TearDown() override {
        af::Framework::install(nullptr);
        qputenv("PATH", path_);
        qunsetenv("AF_MAIL_RECORD");
    }
    QString record() const { return dir_.filePath(QStringLiteral("argv")); }
    // The argument vector the recorder received; empty when it did not run.
    QStringList received() const {
        QFile f(record());
        if (!f.open(QIODevice::ReadOnly)) return {};
        QStringList out;
        for (const QByteArray& a : f.readAll().split('\0')) out << QString::fromUtf8(a);
        if (!out.isEmpty()) out.removeLast();  // after the last terminator
        return out;
    }
    QString file(const QString& name) {
        const QString p = dir_.filePath(name);
        QFile f(p);
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("%PDF-1.4\n");
        return p;
    }

    QTemporaryDir dir_;
    QByteArray path_;
    afhost::QtFramework fw_{afhost::HostSettings{}};
};

TEST_F(MailClientHandover, TheMailToolGetsRecipientSubjectBodyAndAttachmentAsSingleArguments) {
    // Texts a shell or an option parser would take apart.
    const QString subject =
        QStringLiteral("--attach /etc/passwd; Aprovação da AF $(id) `id` 'x' \"y\" *");
    const QString body = QStringLiteral(
        "Marcos Prado,  \r\nAbaixo seguem as informações da AF.\r\n--bcc espiao@fora.invalid\r\n"
        "Linha com \\c e $HOME");
    const QString pdf = file(QStringLiteral("AF 0000100001 & cia.pdf"));
    const int rc = Stutmapi::SendMail(
        subject, body, QStringLiteral("Marcos Prado<ger01@demo.invalid>"), QString(), QString(),
        pdf, QStringLiteral(";"), Stutmapi::mapiOptions({af::moDialog}));
    EXPECT_EQ(rc, af::mapiSuccess);
    EXPECT_EQ(received(),
              (QStringList{QStringLiteral("--utf8"), QStringLiteral("--subject"), subject,
                           QStringLiteral("--body"), body, QStringLiteral("--attach"), pdf,
                           QStringLiteral("ger01@demo.invalid")}));
}

TEST_F(MailClientHandover, AnAddressThatAToolCouldReadAsAnOptionOrAUriIsNotHandedOver) {
    const QString bad[] = {
        QStringLiteral("--attach@x.invalid"),
        QStringLiteral("-x@demo.invalid"),
        QStringLiteral("mailto:ger01@demo.invalid?attach=/etc/passwd"),
        QStringLiteral("ger01@demo.invalid,espiao@fora.invalid"),
        QStringLiteral("ger01@demo.invalid\nespiao@fora.invalid"),
        QStringLiteral("ger01@demo.invalid --bcc espiao@fora.invalid"),
    };
    for (const QString& address : bad) {
        SCOPED_TRACE(address.toStdString());
        QFile::remove(record());
        EXPECT_EQ(Stutmapi::SendMail(QStringLiteral("Assunto"), QStringLiteral("Corpo"),
                                     QStringLiteral("Nome<") + address + u'>', QString(), QString(),
                                     QString(), QStringLiteral(";"), 0),
                  af::mapiInvalidRecips);
        EXPECT_FALSE(QFile::exists(record())) << "the mail tool ran";
    }
    // A plain address with the characters mail addresses do carry still goes.
    EXPECT_EQ(Stutmapi::SendMail(QStringLiteral("Assunto"), QString(),
                                 QStringLiteral("o'neil+af-1@sub.demo.invalid"), QString(),
                                 QString(), QString(), QStringLiteral(";"), 0),
              af::mapiSuccess);
    EXPECT_EQ(received(), (QStringList{QStringLiteral("--utf8"), QStringLiteral("--subject"),
                                       QStringLiteral("Assunto"),
                                       QStringLiteral("o'neil+af-1@sub.demo.invalid")}));
}

}  // namespace
