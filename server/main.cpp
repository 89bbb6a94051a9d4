// af-server: the application server of the AF approval module.
//   af-server [--db FILE | --pg "host=.. port=.. dbname=.. user=.. password=.."]
//             [--host 127.0.0.1] [--port N] [--demo] [--token-minutes N] [--max-body BYTES]
//             [--clock yyyy-MM-ddTHH:mm:ss] [--key-file FILE] [--smtp-ca FILE]
//   af-server --db FILE --set-smtp BRANCH [--smtp-host H] [--smtp-port N]
//             [--smtp-tls none|starttls|implicit] [--smtp-auth branch|operator]
//             [--smtp-login L] [--smtp-password-stdin]
//   af-server --db FILE --set-operator-mail-password OPERATOR   (the password on stdin)
#include "server/http/HttpServer.h"
#include "server/methods/Auth.h"
#include "server/methods/Clock.h"
#include "server/methods/MailMethods.h"
#include "server/methods/MethodRegistry.h"
#include "server/methods/QrdMethods.h"
#include "server/mail/MailSecrets.h"
#include "server/mail/SmtpClient.h"
#include "server/store/DemoData.h"
#include "server/store/Migrations.h"
#include "server/store/Store.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QFile>
#include <QDir>
#include <QFileInfo>
#include <QHostAddress>
#include <QSocketNotifier>
#include <QStandardPaths>
#include <QTextStream>

#include <csignal>
#include <cstdio>
#include <exception>
#include <memory>
#include <sys/socket.h>
#include <unistd.h>

namespace {

int signalPipe[2] = {-1, -1};

void onSignal(int)
{
    const char c = 1;
    [[maybe_unused]] const ssize_t n = ::write(signalPipe[1], &c, 1);
}

void out(const QString& line)
{
    const QByteArray b = line.toUtf8() + '\n';
    std::fwrite(b.constData(), 1, size_t(b.size()), stdout);
    std::fflush(stdout);
}

void err(const QString& line)
{
    const QByteArray b = line.toUtf8() + '\n';
    std::fwrite(b.constData(), 1, size_t(b.size()), stderr);
    std::fflush(stderr);
}

// The demo passwords of a SQLite demo database, kept beside it (owner-only) so that a
// later start can show them again; a demo convenience, never used for real data.
QString demoPasswordFile(const QString& db) { return db + QStringLiteral(".demo-senhas"); }

// One line of stdin without its line end (a password is never taken from the command line,
// where other users of the machine could read it).
QString readSecretLine()
{
    QTextStream in(stdin);
    return in.readLine();
}

}  // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("af-server"));

    QCommandLineParser p;
    p.setApplicationDescription(QStringLiteral("Servidor de aplicação de aprovação de AF"));
    p.addHelpOption();
    const QCommandLineOption dbOpt(QStringLiteral("db"), QStringLiteral("Arquivo SQLite."), QStringLiteral("FILE"));
    const QCommandLineOption pgOpt(QStringLiteral("pg"), QStringLiteral("Conexão PostgreSQL."), QStringLiteral("CONNINFO"));
    const QCommandLineOption hostOpt(QStringLiteral("host"), QStringLiteral("Endereço."), QStringLiteral("ADDR"),
                                     QStringLiteral("127.0.0.1"));
    const QCommandLineOption portOpt(QStringLiteral("port"), QStringLiteral("Porta (0 = livre)."), QStringLiteral("N"),
                                     QStringLiteral("0"));
    const QCommandLineOption demoOpt(QStringLiteral("demo"), QStringLiteral("Preenche dados de demonstração."));
    const QCommandLineOption tokenOpt(QStringLiteral("token-minutes"), QStringLiteral("Validade do token."),
                                      QStringLiteral("N"), QStringLiteral("480"));
    const QCommandLineOption bodyOpt(QStringLiteral("max-body"), QStringLiteral("Tamanho máximo do corpo."),
                                     QStringLiteral("BYTES"), QString::number(8 * 1024 * 1024));
    // A fixed "now" for the methods that tell the time, so a deadline or blocking-day rule
    // can be shown at an exact moment; never for production.
    const QCommandLineOption clockOpt(
        QStringLiteral("clock"),
        QStringLiteral("Somente para testes e demonstrações: data e hora fixas (hora local) que os métodos "
                       "respondem como atuais, no formato AAAA-MM-DDTHH:MM:SS. Sem esta opção vale o relógio do sistema."),
        QStringLiteral("AAAA-MM-DDTHH:MM:SS"));
    const QCommandLineOption keyOpt(
        QStringLiteral("key-file"),
        QStringLiteral("Chave das senhas de e-mail (criada com permissão 0600 na primeira partida). Padrão: "
                       "af-server.key no diretório do arquivo --db, ou no diretório de dados do usuário com --pg."),
        QStringLiteral("FILE"));
    const QCommandLineOption caOpt(QStringLiteral("smtp-ca"),
                                   QStringLiteral("Certificados de AC confiáveis para SMTP com TLS."), QStringLiteral("FILE"));
    const QCommandLineOption setSmtpOpt(QStringLiteral("set-smtp"),
                                        QStringLiteral("Grava os dados SMTP da filial e termina."), QStringLiteral("FILIAL"));
    const QCommandLineOption smtpHostOpt(QStringLiteral("smtp-host"), QStringLiteral("Servidor SMTP."), QStringLiteral("HOST"));
    const QCommandLineOption smtpPortOpt(QStringLiteral("smtp-port"), QStringLiteral("Porta SMTP."), QStringLiteral("N"));
    const QCommandLineOption smtpTlsOpt(QStringLiteral("smtp-tls"), QStringLiteral("none, starttls ou implicit."),
                                        QStringLiteral("MODO"));
    const QCommandLineOption smtpAuthOpt(
        QStringLiteral("smtp-auth"),
        QStringLiteral("branch: autentica com o login e a senha da filial; operator: com o e-mail e a senha de e-mail do operador."),
        QStringLiteral("MODO"));
    const QCommandLineOption smtpLoginOpt(QStringLiteral("smtp-login"), QStringLiteral("Login SMTP da filial."),
                                          QStringLiteral("LOGIN"));
    const QCommandLineOption smtpPwOpt(QStringLiteral("smtp-password-stdin"),
                                       QStringLiteral("Lê a senha SMTP da filial da entrada padrão (linha vazia: remove)."));
    const QCommandLineOption operPwOpt(QStringLiteral("set-operator-mail-password"),
                                       QStringLiteral("Lê da entrada padrão a senha de e-mail do operador, grava e termina."),
                                       QStringLiteral("OPERADOR"));
    const QCommandLineOption reportDefsOpt(QStringLiteral("reportdefs"),
                                           QStringLiteral("Diretório das definições de relatório (*.QR2)."),
                                           QStringLiteral("DIR"));
    p.addOptions({dbOpt, pgOpt, hostOpt, portOpt, demoOpt, tokenOpt, bodyOpt, clockOpt, keyOpt, caOpt, setSmtpOpt,
                  smtpHostOpt, smtpPortOpt, smtpTlsOpt, smtpAuthOpt, smtpLoginOpt, smtpPwOpt, operPwOpt, reportDefsOpt});
    p.process(app);

    bool okPort = false, okToken = false, okBody = false;
    const uint port = p.value(portOpt).toUInt(&okPort);
    const int tokenMinutes = p.value(tokenOpt).toInt(&okToken);
    const qint64 maxBody = p.value(bodyOpt).toLongLong(&okBody);
    const QHostAddress address(p.value(hostOpt));
    if (!okPort || port > 65535 || !okToken || tokenMinutes < 0 || !okBody || maxBody <= 0 || address.isNull()) {
        err(QStringLiteral("af-server: invalid --host, --port, --token-minutes or --max-body"));
        return 2;
    }
    af::server::Clock clock;
    if (p.isSet(clockOpt)) {
        const auto fixed = af::server::Clock::fixedAt(p.value(clockOpt));
        if (!fixed) {
            err(QStringLiteral("af-server: invalid --clock \"%1\": expected a local date and time as "
                               "YYYY-MM-DDTHH:MM:SS, for example 2027-03-14T12:00:00")
                    .arg(p.value(clockOpt)));
            return 2;
        }
        clock = *fixed;
        err(QStringLiteral("af-server: fixed clock %1 (tests and demos only)").arg(clock.now().toString(Qt::ISODate)));
    }
    if (p.isSet(reportDefsOpt)) af::server::setReportDefsDirectory(p.value(reportDefsOpt));
    if (p.isSet(dbOpt) == p.isSet(pgOpt)) {
        err(QStringLiteral("af-server: give exactly one of --db FILE or --pg CONNINFO"));
        return 2;
    }
    if (!af::server::initCrypto()) {
        err(QStringLiteral("af-server: libsodium initialisation failed"));
        return 1;
    }

    af::mail::globalInit();
    const QString keyFile =
        p.isSet(keyOpt) ? p.value(keyOpt)
        : p.isSet(dbOpt)
            ? QFileInfo(p.value(dbOpt)).absoluteDir().filePath(QStringLiteral("af-server.key"))
            : QDir(QStandardPaths::writableLocation(QStandardPaths::AppDataLocation)).filePath(QStringLiteral("af-server.key"));
    {
        QString keyError;
        auto key = af::mail::SecretKey::loadOrCreate(keyFile, &keyError);
        if (!key) {
            err(QStringLiteral("af-server: %1").arg(keyError));
            return 1;
        }
        af::mail::setServerKey(std::move(key));
    }
    if (p.isSet(caOpt)) af::server::setSmtpCaFile(p.value(caOpt));

    std::unique_ptr<af::store::Store> store;
    try {
        store = p.isSet(dbOpt) ? af::store::Store::openSqlite(p.value(dbOpt))
                               : af::store::Store::openPostgres(p.value(pgOpt));
        const int ran = af::store::migrate(*store);
        err(QStringLiteral("migrations: %1 applied, schema at %2").arg(ran).arg(af::store::latestMigration()));
        if (p.isSet(demoOpt)) {
            if (af::store::isEmptyDatabase(*store)) {
                af::store::Transaction tx(*store);
                const auto ops = af::store::fillDemoData(*store, &af::server::hashPassword);
                tx.commit();
                QStringList lines;
                for (const auto& op : ops) lines << af::store::demoLine(op);
                for (const QString& l : lines) out(l);
                if (p.isSet(dbOpt)) {
                    QFile f(demoPasswordFile(p.value(dbOpt)));
                    if (f.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
                        f.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
                        f.write((lines.join(QLatin1Char('\n')) + QLatin1Char('\n')).toUtf8());
                    }
                }
            } else if (p.isSet(dbOpt)) {
                QFile f(demoPasswordFile(p.value(dbOpt)));
                if (f.open(QIODevice::ReadOnly))
                    for (const QByteArray& l : f.readAll().split('\n'))
                        if (l.startsWith("demo ")) out(QString::fromUtf8(l));
            }
        }
    } catch (const std::exception& e) {
        err(QStringLiteral("af-server: database: %1").arg(QString::fromUtf8(e.what())));
        return 1;
    }

    // Admin commands: store, report, end.
    if (p.isSet(setSmtpOpt) || p.isSet(operPwOpt)) {
        try {
            af::store::Transaction tx(*store);
            QString e;
            if (p.isSet(setSmtpOpt)) {
                af::server::BranchSmtp d;
                if (p.isSet(smtpHostOpt)) d.host = p.value(smtpHostOpt);
                if (p.isSet(smtpPortOpt)) {
                    bool ok = false;
                    d.port = p.value(smtpPortOpt).toInt(&ok);
                    if (!ok) d.port = 0;
                }
                if (p.isSet(smtpTlsOpt)) {
                    const QString t = p.value(smtpTlsOpt);
                    if (t != QLatin1String("none") && t != QLatin1String("starttls") && t != QLatin1String("implicit")) {
                        err(QStringLiteral("af-server: --smtp-tls takes none, starttls or implicit"));
                        return 2;
                    }
                    d.implicitTls = t == QLatin1String("implicit");
                    d.startTls = t == QLatin1String("starttls");
                }
                if (p.isSet(smtpAuthOpt)) {
                    const QString a = p.value(smtpAuthOpt);
                    if (a != QLatin1String("branch") && a != QLatin1String("operator")) {
                        err(QStringLiteral("af-server: --smtp-auth takes branch or operator"));
                        return 2;
                    }
                    d.authAsOperator = a == QLatin1String("operator");
                }
                if (p.isSet(smtpLoginOpt)) d.login = p.value(smtpLoginOpt);
                if (p.isSet(smtpPwOpt)) d.password = readSecretLine();
                e = af::server::setBranchSmtp(*store, *af::mail::serverKey(), p.value(setSmtpOpt), d);
            } else {
                e = af::server::setOperatorMailPassword(*store, *af::mail::serverKey(), p.value(operPwOpt),
                                                        readSecretLine());
            }
            if (!e.isEmpty()) {
                err(QStringLiteral("af-server: %1").arg(e));
                return 1;
            }
            tx.commit();
        } catch (const std::exception& ex) {
            err(QStringLiteral("af-server: database: %1").arg(QString::fromUtf8(ex.what())));
            return 1;
        }
        out(p.isSet(setSmtpOpt) ? QStringLiteral("SMTP data of branch %1 stored").arg(p.value(setSmtpOpt))
                                : QStringLiteral("mail password of operator %1 stored").arg(p.value(operPwOpt)));
        return 0;
    }

    af::server::MethodRegistry registry;
    af::server::registerAprovaMethods(registry);
    af::server::registerQrdMethods(registry);

    af::server::HttpServer server(*store, registry, {maxBody, tokenMinutes, clock});
    const quint16 bound = server.start(address, quint16(port));
    if (bound == 0) {
        err(QStringLiteral("af-server: cannot listen on %1:%2").arg(address.toString()).arg(port));
        return 1;
    }

    // SIGTERM / SIGINT end the event loop so the database closes cleanly.
    if (::socketpair(AF_UNIX, SOCK_STREAM, 0, signalPipe) == 0) {
        auto* notifier = new QSocketNotifier(signalPipe[0], QSocketNotifier::Read, &app);
        QObject::connect(notifier, &QSocketNotifier::activated, &app, [] { QCoreApplication::quit(); });
        std::signal(SIGTERM, onSignal);
        std::signal(SIGINT, onSignal);
    }
    std::signal(SIGPIPE, SIG_IGN);

    out(QStringLiteral("listening on %1:%2").arg(address.toString()).arg(bound));
    const int rc = app.exec();
    err(QStringLiteral("af-server: stopped"));
    return rc;
}
