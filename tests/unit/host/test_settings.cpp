/*
 * Checks how the host reads its settings and how it hands a mail over to an external tool. The
 * settings tests write an INI text into a temporary directory, load it and compare the values in
 * force, where bad input must give defaults and a message instead of a failure. The mail tests go
 * in steps: first the mapping from process outcome to MAPI code, then the argument list, and last
 * sendMail itself, run against a small shell script that takes the tool's place.
 */
#include "host/HostSettings.h"
#include "host/MailHandover.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

struct SettingsCase {
    const char* name;
    const char* content;  // nullptr: no file
    int port;             // expected server/port
    const char* host;     // expected server/host
    bool moduFili;
    int moduloAtiv;
    const char* problem;  // part of the one problem text; nullptr: none
};

class SettingsFile : public ::testing::TestWithParam<SettingsCase> {};

TEST_P(SettingsFile, ReadsValuesOrFallsBackToDefaultsWithAMessage) {
    const SettingsCase c = GetParam();
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("af-host.ini"));
    // The file object is local to this block, so it is flushed and closed before load reads the
    // same path. Without content no file is made, which is the "Missing" case.
    if (c.content) {
        QFile f(file);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(c.content);
    }
    afhost::HostSettings s(QStringLiteral("/opt/af/lib"));
    s.load(file);
    EXPECT_EQ(s.serverPort(), c.port);
    EXPECT_EQ(s.serverHost(), QString::fromUtf8(c.host));
    EXPECT_EQ(s.flag(QStringLiteral("module/ModuFili")), c.moduFili);
    EXPECT_EQ(s.integer(QStringLiteral("module/ModuloAtiv")), c.moduloAtiv);
    // No case sets a module path, so it must come from the library directory given to the
    // constructor, whatever state the file is in.
    EXPECT_EQ(s.modulePath(), QStringLiteral("/opt/af/lib/libcmp07600.so"));
    if (c.problem) {
        // Exactly one message is expected, and the assertion also stops the test before first() is
        // called on an empty list.
        ASSERT_EQ(s.problems().size(), 1) << s.problems().join(u'\n').toStdString();
        EXPECT_TRUE(s.problems().first().contains(QString::fromUtf8(c.problem)))
            << s.problems().first().toStdString();
    } else {
        EXPECT_TRUE(s.problems().isEmpty()) << s.problems().join(u'\n').toStdString();
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, SettingsFile,
    ::testing::Values(
        SettingsCase{"Good",
                     "; comment\n[server]\nhost = "
                     "10.0.0.5\nport=9100\n[module]\nModuFili=S\nModuloAtiv=34\n",
                     9100, "10.0.0.5", true, 34, nullptr},
        SettingsCase{"Missing", nullptr, 8080, "127.0.0.1", false, 4, "não encontrado"},
        SettingsCase{"UnclosedSection", "[server\nport=9100\n", 8080, "127.0.0.1", false, 4,
                     "malformado (linha 1"},
        SettingsCase{"KeyOutsideSection", "port=9100\n", 8080, "127.0.0.1", false, 4,
                     "malformado (linha 1"},
        SettingsCase{"LineWithoutEquals", "[server]\nport=9100\nhost\n", 8080, "127.0.0.1", false,
                     4, "malformado (linha 3"},
        SettingsCase{"PortNotANumber", "[server]\nport=abc\nhost=h\n", 8080, "h", false, 4,
                     "Valor inválido para server/port"},
        SettingsCase{"PortOutOfRange", "[server]\nport=70000\n", 8080, "127.0.0.1", false, 4,
                     "Valor inválido para server/port"},
        SettingsCase{"FlagNotABoolean", "[module]\nModuFili=talvez\n", 8080, "127.0.0.1", false, 4,
                     "Valor inválido para module/ModuFili"},
        SettingsCase{"QuotedValue", "[server]\nhost=\"srv\"\n", 8080, "srv", false, 4, nullptr}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(SettingsFile, CommandLineOverridesWinAndPasswordsStayOutOfMessages) {
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("s.ini"));
    QFile f(file);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("[server]\nport=9100\n[database]\npassword=segredo\nport=x\n");
    // Closed explicitly, because the object lives on and buffered text might otherwise not be on
    // disk when load reads the file.
    f.close();
    afhost::HostSettings s;
    s.load(file);
    // Set after load, in the order a command line is applied, so 9200 must replace the 9100 from
    // the file.
    s.set(QStringLiteral("server/port"), 9200);
    EXPECT_EQ(s.serverPort(), 9200);
    EXPECT_EQ(s.text(QStringLiteral("database/password")), QStringLiteral("segredo"));
    // The password is readable through text() but must not appear in any message, including one
    // about another key of the same section.
    for (const QString& p : s.problems()) EXPECT_FALSE(p.contains(QStringLiteral("segredo")));
}

// --- mail hand-over --------------------------------------------------------------------------

TEST(MailHandover, MapsTheToolOutcomeOntoMapiCodes) {
    struct Case {
        bool started;
        QProcess::ExitStatus status;
        int exit;
        int mapi;
    };
    // The order of the checks matters in the last two cases: a crash is a failure even with exit
    // code 0, and a tool that did not start gives the login failure whatever the other two values
    // say. Exit codes 1 and 4 share the general failure.
    const Case cases[] = {
        {true, QProcess::NormalExit, 0, af::mapiSuccess},
        {true, QProcess::NormalExit, 1, af::mapiFailure},
        {true, QProcess::NormalExit, 2, af::mapiAttachmentNotFound},
        {true, QProcess::NormalExit, 3, af::mapiLoginFailure},
        {true, QProcess::NormalExit, 4, af::mapiFailure},
        {true, QProcess::NormalExit, 5, af::mapiAttachmentOpenFailure},
        {true, QProcess::CrashExit, 0, af::mapiFailure},
        {false, QProcess::NormalExit, 0, af::mapiLoginFailure},
    };
    for (const Case& c : cases)
        EXPECT_EQ(afhost::mapiResultOf(c.started, c.status, c.exit), c.mapi)
            << "started " << c.started << " exit " << c.exit;
}

// Each value stays one list element, so the semicolon, the quotes and the line break reach the
// tool unchanged, with no shell to interpret them. "Name<address>" is cut down to the address, a
// bare address passes as it is, and the main recipients come last, without an option in front.
TEST(MailHandover, BuildsAnArgumentListWithoutAShell) {
    af::MailMessage m;
    m.subject = QStringLiteral("AF 0001; rm -rf ~");
    m.body = QStringLiteral("Linha 1\r\nLinha \"2\"");
    m.to = {QStringLiteral("Fornecedor X<x@forn.com.br>"), QStringLiteral("y@forn.com.br")};
    m.cc = {QStringLiteral("Gestor<g@empresa.com>")};
    m.attachments = {QStringLiteral("/tmp/AF 1.pdf")};
    EXPECT_EQ(afhost::xdgEmailArguments(m),
              (QStringList{"--utf8", "--subject", "AF 0001; rm -rf ~", "--body",
                           "Linha 1\r\nLinha \"2\"", "--cc", "g@empresa.com", "--attach",
                           "/tmp/AF 1.pdf", "x@forn.com.br", "y@forn.com.br"}));
}

TEST(MailHandover, RunsTheMailToolAndReportsItsOutcome) {
    QTemporaryDir dir;
    // A stand-in for xdg-email that records its arguments and exits with a chosen code.
    const QString tool = dir.filePath(QStringLiteral("fake-xdg-email"));
    QFile t(tool);
    ASSERT_TRUE(t.open(QIODevice::WriteOnly));
    // The script writes each argument on a line of its own into "args" beside itself, then exits
    // with FAKE_EXIT, or with 0 when that is not set.
    t.write(
        "#!/bin/sh\nprintf '%s\\n' \"$@\" > \"$(dirname \"$0\")/args\"\nexit ${FAKE_EXIT:-0}\n");
    // Closed before it is run: Linux refuses to execute a file that is still open for writing.
    t.close();
    t.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    const QString attachment = dir.filePath(QStringLiteral("af.pdf"));
    QFile a(attachment);
    ASSERT_TRUE(a.open(QIODevice::WriteOnly));
    a.write("%PDF");
    a.close();

    af::MailMessage m;
    m.subject = QStringLiteral("Assunto");
    m.to = {QStringLiteral("Ana<ana@x.com>")};
    m.attachments = {attachment};
    // The attachment has to exist by now, as sendMail reports a missing one instead of succeeding.
    EXPECT_EQ(afhost::sendMail(m, tool), af::mapiSuccess);
    QFile args(dir.filePath(QStringLiteral("args")));
    ASSERT_TRUE(args.open(QIODevice::ReadOnly));
    // The split leaves an empty piece after the last line break, which is skipped. The message has
    // no body and no copy recipients, so neither --body nor --cc may appear.
    EXPECT_EQ(QString::fromUtf8(args.readAll()).split(u'\n', Qt::SkipEmptyParts),
              (QStringList{"--utf8", "--subject", "Assunto", "--attach", attachment, "ana@x.com"}));

    // The child process inherits the environment, so this chooses the script's exit code. It is
    // removed again afterwards so that the cases below run with exit code 0.
    qputenv("FAKE_EXIT", "4");
    EXPECT_EQ(afhost::sendMail(m, tool), af::mapiFailure);
    qunsetenv("FAKE_EXIT");

    struct Case {
        const char* name;
        af::MailMessage msg;
        QString program;
        int mapi;
    };
    // Each variant is a copy of the message that was just sent successfully with one field
    // changed, so the result can be put down to that field.
    af::MailMessage noFile = m;
    noFile.attachments = {dir.filePath(QStringLiteral("nao-existe.pdf"))};
    af::MailMessage badRecipient = m;
    badRecipient.to = {QStringLiteral("Ana<sem-arroba>")};
    const Case cases[] = {
        {"missing attachment", noFile, tool, af::mapiAttachmentNotFound},
        {"bad recipient", badRecipient, tool, af::mapiInvalidRecips},
        {"no mail tool", m, dir.filePath(QStringLiteral("nenhum-programa")), af::mapiLoginFailure},
    };
    // The script would exit with 0 here, which means success, so the attachment and recipient
    // codes must come from sendMail's own checks. The last case names a program that does not
    // exist and takes the "not started" path of the mapping.
    for (const Case& c : cases) EXPECT_EQ(afhost::sendMail(c.msg, c.program), c.mapi) << c.name;
}

}  // namespace
