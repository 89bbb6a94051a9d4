// af-host under Xvfb: unattended log-in on a real demo server, the approval screen opened
// from the host, a screenshot saved in the build tree, and the refusals of bad input.
#include "host/QtFramework.h"
#include "platform/packet/ScopeGuard.h"
#include "tests/support/AfServerProcess.h"
#include "tests/support/HostWindowSuite.h"
#include "tests/support/XvfbProcess.h"

#include <QDir>
#include <QFile>
#include <QImage>
#include <QProcessEnvironment>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <memory>

namespace {

const QString kBuild = QStringLiteral(AF_BUILD_DIR);

// Every test here starts from the same state: SetUp picks one demo buyer from the shared server,
// and the tests pass that operator and branch to the host. Three tests run af-host as a separate
// program and judge it by exit code, output and screenshot; the password confirmation test builds
// the framework inside the test process instead.
class HostE2E : public af::test::HostWindowSuite<HostE2E> {
  protected:
    void SetUp() override {
        HostWindowSuite::SetUp();
        // A skip or fatal failure in the base SetUp returns from that call alone, so execution
        // comes back here. Without this check the code below would use server_ although its setup
        // had not succeeded.
        if (IsSkipped() || HasFatalFailure()) return;
        // A demo buyer and the branch the demo gives it.
        const af::test::DemoOperator buyer =
            af::test::demoOperatorWithRights(*server_, QStringLiteral("APAF"));
        operador_ = buyer.operador;
        filial_ = buyer.filial;
        // A fatal failure in SetUp keeps the test body from running, so the tests can rely on a
        // non-empty operator.
        ASSERT_FALSE(operador_.isEmpty())
            << "no demo buyer in: " << server_->demoLines().join(u'\n').toStdString();
    }

    // The port is the one value that varies: settingsFile(8080) gives a file with "port=8080". The
    // file name is fixed, so a test that needs different settings writes them under another name.
    QString settingsFile(int port) {
        return writeFile(
            QStringLiteral("af-host.ini"),
            QStringLiteral("[server]\nhost=127.0.0.1\nport=%1\n\n[module]\nModuloAtiv=4\n")
                .arg(port)
                .toUtf8());
    }
    af::test::HostRun runHost(const QStringList& args, const QProcessEnvironment& extra = {}) {
        return af::test::runAfHost(*xvfb_, args, extra);
    }
    // The arguments carry the path of the password file, not the password, which keeps the secret
    // off the command line. --exit-after-open lets an unattended run end by itself. Callers append
    // this list to their own options; the environment test spells its options out because it must
    // not pass a password file.
    QStringList loginArgs(const QString& passwordFile) const {
        return {QStringLiteral("--operator"),       operador_,
                QStringLiteral("--filial"),         filial_,
                QStringLiteral("--password-file"),  passwordFile,
                QStringLiteral("--exit-after-open")};
    }

    QString operador_;
    QString filial_;
};

TEST_F(HostE2E, LogsInOpensTheApprovalScreenAndSavesAScreenshot) {
    // The file ends in a newline, as a text file normally does, and the log-in has to succeed all
    // the same.
    const QString pw =
        writeFile(QStringLiteral("pw"), server_->demoPassword(operador_).toUtf8() + '\n');
    QDir().mkpath(kBuild + QStringLiteral("/e2e"));
    const QString shot = kBuild + QStringLiteral("/e2e/host-approval.png");
    // The build tree outlives a test run. An old picture left here would satisfy the image checks
    // below even if the host saved nothing.
    QFile::remove(shot);
    const af::test::HostRun r = runHost(
        QStringList{QStringLiteral("--settings"), settingsFile(server_->port()),
                    QStringLiteral("--open"), QStringLiteral("CMP07600"),
                    QStringLiteral("--report-windows"), QStringLiteral("--screenshot"), shot} +
        loginArgs(pw));
    ASSERT_TRUE(r.finished) << r.err.toStdString();
    EXPECT_EQ(r.exitCode, 0) << r.err.toStdString();
    // Keeps the report lines that begin with "window" and a tab, dropping the rest of the output,
    // such as the module line checked further down.
    const QStringList windows =
        r.out.split(u'\n').filter(QRegularExpression(QStringLiteral("^window\t")));
    // Compares the whole list, so a second window or a repeated line fails the test just as a
    // missing one does.
    EXPECT_EQ(windows, QStringList{QStringLiteral("window\tAlteração/Aprovação de AF's\tCMP07600")})
        << r.out.toStdString();
    EXPECT_TRUE(r.out.contains(QStringLiteral("module\tunit Cli_cmp07605"))) << r.out.toStdString();

    QImage img(shot);
    // QImage is null when the file is absent or unreadable; stopping here gives that reason
    // instead of a string of size and colour failures.
    ASSERT_FALSE(img.isNull()) << "no screenshot at " << shot.toStdString();
    EXPECT_GE(img.width(), 640);
    EXPECT_GE(img.height(), 480);
    // A real window, not a blank frame: more than a handful of distinct colours.
    QSet<QRgb> colours;
    // Sampling every seventh pixel both ways keeps this cheap: a 640 x 480 picture gives 92
    // columns by 69 rows, 6348 samples. The set drops repeats, so its size is the number of
    // distinct colours.
    for (int y = 0; y < img.height(); y += 7)
        for (int x = 0; x < img.width(); x += 7) colours.insert(img.pixel(x, y));
    EXPECT_GT(colours.size(), 8) << "screenshot looks blank";
    // The password never shows on the command line or in the output.
    EXPECT_FALSE(r.out.contains(server_->demoPassword(operador_)));
    EXPECT_FALSE(r.err.contains(server_->demoPassword(operador_)));
}

TEST_F(HostE2E, PasswordFromTheEnvironmentLogsIn) {
    // The run gets the password through this variable and no --password-file, so a successful
    // log-in shows that the variable is read.
    QProcessEnvironment env;
    env.insert(QStringLiteral("AF_E2E_PASSWORD"), server_->demoPassword(operador_));
    const af::test::HostRun r =
        runHost({QStringLiteral("--settings"), settingsFile(server_->port()),
                 QStringLiteral("--operator"), operador_, QStringLiteral("--filial"), filial_,
                 QStringLiteral("--open"), QStringLiteral("CMP07600"),
                 QStringLiteral("--report-windows"), QStringLiteral("--exit-after-open")},
                env);
    ASSERT_TRUE(r.finished);
    EXPECT_EQ(r.exitCode, 0) << r.err.toStdString();
    EXPECT_TRUE(r.out.contains(QStringLiteral("window\tAlteração/Aprovação de AF's\tCMP07600")));
}

TEST_F(HostE2E, BadInputIsRefusedWithAClearMessage) {
    const QString goodPw =
        writeFile(QStringLiteral("pw"), server_->demoPassword(operador_).toUtf8() + '\n');
    const QString badPw = writeFile(QStringLiteral("bad"), QByteArrayLiteral("errada\n"));
    const QString settings = settingsFile(server_->port());
    const QString malformed =
        writeFile(QStringLiteral("malformed.ini"), QByteArrayLiteral("[server\nport=1\n"));
    // Valid as an ini file, but the port is not a number, so the message has to name the key and
    // not the file's syntax.
    const QString badValue =
        writeFile(QStringLiteral("badvalue.ini"), QByteArrayLiteral("[server]\nport=abc\n"));
    const QString missing = dir_.filePath(QStringLiteral("nenhum.ini"));
    // The missing, malformed and bad-value files supply no usable port. Those cases pass the real
    // one by --server-port so that the log-in can still succeed.
    const QString port = QString::number(server_->port());
    // This file exists but cannot be loaded, which separates the load error from the "not found"
    // error of the missing module case.
    const QString brokenModule =
        writeFile(QStringLiteral("libquebrado.so"), QByteArrayLiteral("not a library"));

    struct Case {
        const char* name;
        QStringList args;
        int exitCode;
        QStringList errContains;
    };
    const Case cases[] = {
        {"wrong password",
         QStringList{QStringLiteral("--settings"), settings} + loginArgs(badPw),
         3,
         {QStringLiteral("Operador ou senha inválidos.")}},
        {"unreachable server",
         QStringList{QStringLiteral("--settings"), settings, QStringLiteral("--server-port"),
                     QStringLiteral("9")} +
             loginArgs(goodPw),
         3,
         {QStringLiteral("127.0.0.1:9")}},
        {"missing settings file",
         QStringList{QStringLiteral("--settings"), missing, QStringLiteral("--server-port"), port,
                     QStringLiteral("--open"), QStringLiteral("CMP07600")} +
             loginArgs(goodPw),
         0,
         {QStringLiteral("Arquivo de configurações não encontrado: ") + missing}},
        {"malformed settings file",
         QStringList{QStringLiteral("--settings"), malformed, QStringLiteral("--server-port"), port,
                     QStringLiteral("--open"), QStringLiteral("CMP07600")} +
             loginArgs(goodPw),
         0,
         {QStringLiteral("está malformado (linha 1"), QStringLiteral("Usando os valores padrão.")}},
        {"bad value in settings",
         QStringList{QStringLiteral("--settings"), badValue, QStringLiteral("--server-port"), port,
                     QStringLiteral("--open"), QStringLiteral("CMP07600")} +
             loginArgs(goodPw),
         0,
         {QStringLiteral("Valor inválido para server/port")}},
        {"missing module",
         QStringList{QStringLiteral("--settings"), settings, QStringLiteral("--module"),
                     dir_.filePath(QStringLiteral("nao.so")), QStringLiteral("--open"),
                     QStringLiteral("CMP07600")} +
             loginArgs(goodPw),
         4,
         {QStringLiteral("Módulo %1 não encontrado.")
              .arg(dir_.filePath(QStringLiteral("nao.so")))}},
        {"broken module",
         QStringList{QStringLiteral("--settings"), settings, QStringLiteral("--module"),
                     brokenModule, QStringLiteral("--open"), QStringLiteral("CMP07600")} +
             loginArgs(goodPw),
         4,
         {QStringLiteral("Não foi possível carregar o módulo %1:").arg(brokenModule)}},
    };
    for (const Case& c : cases) {
        const af::test::HostRun r = runHost(c.args);
        ASSERT_TRUE(r.finished) << c.name;
        EXPECT_EQ(r.exitCode, c.exitCode) << c.name << "\n" << r.err.toStdString();
        for (const QString& text : c.errContains)
            EXPECT_TRUE(r.err.contains(text))
                << c.name << ": missing \"" << text.toStdString() << "\" in\n"
                << r.err.toStdString();
    }
}

// The manager password check asks the server; the session is the buyer's.
TEST_F(HostE2E, PasswordConfirmationAsksTheServer) {
    // Takes the first demo line whose rights include GEAF. The pattern allows other rights before
    // it: "demo operador X1 senha abc direitos APAF,GEAF" yields "X1".
    QString manager;
    for (const QString& line : server_->demoLines()) {
        static const QRegularExpression re(
            QStringLiteral("^demo operador (\\S+) senha \\S+ direitos \\S*GEAF"));
        const auto m = re.match(line);
        if (m.hasMatch()) {
            manager = m.captured(1);
            break;
        }
    }
    ASSERT_FALSE(manager.isEmpty());
    afhost::QtFramework fw{afhost::HostSettings{}};
    af::LoginData login;
    login.operador = operador_;
    login.filiProc = filial_;
    login.webUrl = QStringLiteral("127.0.0.1");
    login.webPort = server_->port();
    // The token comes from a real log-in as the buyer, so the checks below run in the buyer's
    // session while asking about other operators.
    login.token = server_->login(operador_, server_->demoPassword(operador_), filial_);
    ASSERT_FALSE(login.token.isEmpty());
    fw.setLogin(login);
    af::Framework::install(&fw);
    // The installed pointer refers to a local object. This guard is declared after fw and so is
    // destroyed before it, clearing the pointer while fw still exists, also when an ASSERT leaves
    // the test early. It needs a name, because an unnamed temporary would run at once.
    const auto uninstall = af::onExit([] { af::Framework::install(nullptr); });

    struct Case {
        const char* name;
        QString user;
        QString password;
        bool confirmed;
    };
    // The buyer's password offered for the manager must be refused: the check has to go by the
    // operator named in the call, not by the one who is logged in.
    const Case cases[] = {
        {"manager, right password", manager, server_->demoPassword(manager), true},
        {"manager, wrong password", manager, QStringLiteral("errada"), false},
        {"manager, buyer's password", manager, server_->demoPassword(operador_), false},
        {"unknown operator", QStringLiteral("NINGUEM"), QStringLiteral("x"), false},
    };
    for (const Case& c : cases) {
        QString message;
        EXPECT_EQ(fw.checkPasswordOnServer(c.user, c.password, &message), c.confirmed)
            << c.name << ": " << message.toStdString();
        // A refusal is a normal answer and leaves the message empty. Callers can thus tell false
        // with no message, a wrong password or operator, from false with a message, a check that
        // could not be made.
        EXPECT_TRUE(message.isEmpty()) << c.name << ": " << message.toStdString();
    }
    // A server that cannot answer is reported, not taken as a wrong password.
    af::LoginData away = login;
    // Only the port differs from the working log-in, and the manager's right password is used
    // below, so the false result cannot be put down to the credentials.
    away.webPort = 9;
    fw.setLogin(away);
    QString message;
    EXPECT_FALSE(fw.checkPasswordOnServer(manager, server_->demoPassword(manager), &message));
    EXPECT_TRUE(message.contains(QStringLiteral("127.0.0.1:9"))) << message.toStdString();
}

}  // namespace
