// af-server: the application server of the AF approval module.
//   af-server [--db FILE | --pg "host=.. port=.. dbname=.. user=.." | --pg
//   postgresql://user@host:port/db]
//             [--host 127.0.0.1] [--port N] [--demo] [--token-minutes N] [--max-body BYTES]
//             [--workers N] [--tls-cert FILE --tls-key FILE] [--clock yyyy-MM-ddTHH:mm:ss] [--echo]
//   af-server --pg ... --create-client-role ROLE     (admin: the client's SELECT-only role)
//             [--key-file FILE] [--smtp-ca FILE]
//   af-server --db FILE --set-smtp BRANCH [--smtp-host H] [--smtp-port N]
//             [--smtp-tls none|starttls|implicit] [--smtp-auth branch|operator]
//             [--smtp-login L] [--smtp-password-stdin]
//   af-server --db FILE --set-operator-mail-password OPERATOR   (the password on stdin)
#include "server/dispatch/FtpArea.h"
#include "server/http/HttpServer.h"
#include "server/mail/MailSecrets.h"
#include "server/mail/SmtpClient.h"
#include "server/methods/Auth.h"
#include "server/methods/Clock.h"
#include "server/methods/MailMethods.h"
#include "server/methods/MethodRegistry.h"
#include "server/methods/QrdMethods.h"
#include "server/store/DemoData.h"
#include "server/store/Migrations.h"
#include "server/store/Store.h"

#include <QRegularExpression>
#include <QSqlQuery>

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDir>
#include <QGuiApplication>

#include <sys/stat.h>
#include <unistd.h>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHostAddress>
#include <QSocketNotifier>
#include <QStandardPaths>
#include <QTextStream>

#include <sqlite3.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>
#include <algorithm>
#include <csignal>
#include <cstdio>
#include <exception>
#include <memory>
#include <thread>

namespace {

int signalPipe[2] = {-1, -1};

void onSignal(int) {
    const char c = 1;
    [[maybe_unused]] const ssize_t n = ::write(signalPipe[1], &c, 1);
}

void out(const QString& line) {
    const QByteArray b = line.toUtf8() + '\n';
    std::fwrite(b.constData(), 1, size_t(b.size()), stdout);
    std::fflush(stdout);
}

void err(const QString& line) {
    const QByteArray b = line.toUtf8() + '\n';
    std::fwrite(b.constData(), 1, size_t(b.size()), stderr);
    std::fflush(stderr);
}

// The demo passwords of a SQLite demo database, kept beside it (owner-only) so that a
// later start can show them again; a demo convenience, never used for real data.
QString demoPasswordFile(const QString& db) {
    return db + QStringLiteral(".demo-senhas");
}

// One line of stdin without its line end (a password is never taken from the command line,
// where other users of the machine could read it).
QString readSecretLine() {
    QTextStream in(stdin);
    return in.readLine();
}

}  // namespace

int main(int argc, char** argv) {
    // Every file the server creates (database, secrets, WAL, demo passwords) is owner-only.
    ::umask(077);
    // SQLite's allocation statistics take one process-wide mutex on every malloc: with a
    // connection per worker thread that lock, not the queries, bounded the throughput. Must
    // come before the first connection opens.
    sqlite3_config(SQLITE_CONFIG_MEMSTATUS, 0);
    // The AF documents are painted (fonts, PDF): a GUI application without a display.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    // Without a session (a service, a test) the GUI layer wants a private runtime directory;
    // one of our own keeps its warning out of the first line of the server's output.
    if (qEnvironmentVariableIsEmpty("XDG_RUNTIME_DIR")) {
        const QByteArray runtime =
            QDir::tempPath().toLocal8Bit() + "/af-server-runtime-" + QByteArray::number(getuid());
        ::mkdir(runtime.constData(), 0700);
        qputenv("XDG_RUNTIME_DIR", runtime);
    }
    QGuiApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("af-server"));

    QCommandLineParser p;
    p.setApplicationDescription(
        QStringLiteral("Servidor de aplicação de aprovação de AF.\n"
                       "PostgreSQL: --pg \"host=H port=P dbname=D user=U\" ou --pg "
                       "postgresql://U@H:P/D; a senha vem de\n"
                       "PGPASSWORD, do arquivo ~/.pgpass (PGPASSFILE) ou de um serviço "
                       "(service=NOME, PGSERVICEFILE),\n"
                       "nunca da linha de comando."));
    p.addHelpOption();
    const QCommandLineOption dbOpt(
        QStringLiteral("db"), QStringLiteral("Arquivo SQLite (os segredos ficam em FILE.secrets)."),
        QStringLiteral("FILE"));
    const QCommandLineOption pgOpt(
        QStringLiteral("pg"),
        QStringLiteral("Conexão PostgreSQL: \"host=.. port=.. dbname=.. user=..\" ou "
                       "postgresql://user@host:port/dbname."),
        QStringLiteral("CONNINFO"));
    const QCommandLineOption hostOpt(QStringLiteral("host"), QStringLiteral("Endereço."),
                                     QStringLiteral("ADDR"), QStringLiteral("127.0.0.1"));
    const QCommandLineOption portOpt(
        QStringLiteral("port"),
        QStringLiteral("Porta (0 = uma livre, mostrada na linha 'listening')."),
        QStringLiteral("N"), QStringLiteral("0"));
    const QCommandLineOption demoOpt(QStringLiteral("demo"),
                                     QStringLiteral("Preenche dados de demonstração."));
    const QCommandLineOption tokenOpt(QStringLiteral("token-minutes"),
                                      QStringLiteral("Validade do token."), QStringLiteral("N"),
                                      QStringLiteral("480"));
    const QCommandLineOption bodyOpt(QStringLiteral("max-body"),
                                     QStringLiteral("Tamanho máximo do corpo."),
                                     QStringLiteral("BYTES"), QString::number(8 * 1024 * 1024));
    // One worker per hardware thread by default (each holds a database connection).
    const int defaultWorkers = std::clamp(int(std::thread::hardware_concurrency()), 4, 32);
    const QCommandLineOption workersOpt(QStringLiteral("workers"),
                                        QStringLiteral("Threads de métodos."), QStringLiteral("N"),
                                        QString::number(defaultWorkers));
    const QCommandLineOption maxConnOpt(
        QStringLiteral("max-connections"),
        QStringLiteral("Conexões simultâneas (0 = o que o limite de descritores permite)."),
        QStringLiteral("N"), QStringLiteral("0"));
    const QCommandLineOption idleOpt(
        QStringLiteral("idle-timeout"),
        QStringLiteral("Segundos para receber o cabeçalho de uma requisição."), QStringLiteral("S"),
        QStringLiteral("15"));
    const QCommandLineOption bodyTimeoutOpt(
        QStringLiteral("body-timeout"),
        QStringLiteral("Segundos para receber o corpo de uma requisição."), QStringLiteral("S"),
        QStringLiteral("60"));
    const QCommandLineOption certOpt(QStringLiteral("tls-cert"),
                                     QStringLiteral("Certificado TLS (PEM, com a cadeia)."),
                                     QStringLiteral("FILE"));
    const QCommandLineOption tlsKeyOpt(QStringLiteral("tls-key"),
                                       QStringLiteral("Chave privada TLS (PEM)."),
                                       QStringLiteral("FILE"));
    const QCommandLineOption proxyOpt(
        QStringLiteral("trusted-proxy"),
        QStringLiteral("Endereço de um proxy reverso cujo X-Forwarded-For identifica o cliente."),
        QStringLiteral("ADDR"));
    const QCommandLineOption echoOpt(
        QStringLiteral("echo"),
        QStringLiteral("Somente para testes e medições: atende POST /echo."));
    const QCommandLineOption roleOpt(
        QStringLiteral("create-client-role"),
        QStringLiteral("Administração (PostgreSQL): cria ou ajusta o papel de leitura do cliente "
                       "(SELECT nas tabelas do módulo, nada nas de segredos) e termina. "
                       "A senha do papel vem de AF_CLIENT_ROLE_PASSWORD."),
        QStringLiteral("ROLE"));
    // A fixed "now" for the methods that tell the time, so a deadline or blocking-day rule
    // can be shown at an exact moment; never for production.
    const QCommandLineOption clockOpt(
        QStringLiteral("clock"),
        QStringLiteral(
            "Somente para testes e demonstrações: data e hora fixas (hora local) que os métodos "
            "respondem como atuais, no formato AAAA-MM-DDTHH:MM:SS. Sem esta opção vale o relógio "
            "do sistema."),
        QStringLiteral("AAAA-MM-DDTHH:MM:SS"));
    const QCommandLineOption keyOpt(
        QStringLiteral("key-file"),
        QStringLiteral(
            "Chave das senhas de e-mail (criada com permissão 0600 na primeira partida). Padrão: "
            "af-server.key no diretório do arquivo --db, ou no diretório de dados do usuário com "
            "--pg."),
        QStringLiteral("FILE"));
    const QCommandLineOption caOpt(
        QStringLiteral("smtp-ca"),
        QStringLiteral("Certificados de AC confiáveis para SMTP com TLS."), QStringLiteral("FILE"));
    const QCommandLineOption setSmtpOpt(QStringLiteral("set-smtp"),
                                        QStringLiteral("Grava os dados SMTP da filial e termina."),
                                        QStringLiteral("FILIAL"));
    const QCommandLineOption smtpHostOpt(QStringLiteral("smtp-host"),
                                         QStringLiteral("Servidor SMTP."), QStringLiteral("HOST"));
    const QCommandLineOption smtpPortOpt(QStringLiteral("smtp-port"), QStringLiteral("Porta SMTP."),
                                         QStringLiteral("N"));
    const QCommandLineOption smtpTlsOpt(QStringLiteral("smtp-tls"),
                                        QStringLiteral("none, starttls ou implicit."),
                                        QStringLiteral("MODO"));
    const QCommandLineOption smtpAuthOpt(
        QStringLiteral("smtp-auth"),
        QStringLiteral("branch: autentica com o login e a senha da filial; operator: com o e-mail "
                       "e a senha de e-mail do operador."),
        QStringLiteral("MODO"));
    const QCommandLineOption smtpLoginOpt(QStringLiteral("smtp-login"),
                                          QStringLiteral("Login SMTP da filial."),
                                          QStringLiteral("LOGIN"));
    const QCommandLineOption smtpPwOpt(
        QStringLiteral("smtp-password-stdin"),
        QStringLiteral("Lê a senha SMTP da filial da entrada padrão (linha vazia: remove)."));
    const QCommandLineOption operPwOpt(
        QStringLiteral("set-operator-mail-password"),
        QStringLiteral("Lê da entrada padrão a senha de e-mail do operador, grava e termina."),
        QStringLiteral("OPERADOR"));
    const QCommandLineOption reportDefsOpt(
        QStringLiteral("reportdefs"),
        QStringLiteral("Diretório das definições de relatório (*.QR2)."), QStringLiteral("DIR"));
    const QCommandLineOption ftpDirOpt(
        QStringLiteral("ftp-dir"),
        QStringLiteral("Diretório da área FTP onde os documentos de AF são gravados."),
        QStringLiteral("DIR"));
    const QCommandLineOption ftpAddrOpt(
        QStringLiteral("ftp-address"),
        QStringLiteral("Endereço (host ou host:porta) do servidor FTP da área."),
        QStringLiteral("HOST"));
    const QCommandLineOption ftpLoginOpt(QStringLiteral("ftp-login"),
                                         QStringLiteral("Usuário somente leitura da área FTP."),
                                         QStringLiteral("LOGIN"));
    const QCommandLineOption ftpPwOpt(
        QStringLiteral("ftp-password-file"),
        QStringLiteral("Arquivo com a senha do usuário da área FTP (primeira linha)."),
        QStringLiteral("FILE"));
    const QCommandLineOption ftpPathOpt(
        QStringLiteral("ftp-path"),
        QStringLiteral("Diretório da área como o usuário FTP o vê (padrão /)."),
        QStringLiteral("PATH"), QStringLiteral("/"));
    p.addOptions({ftpDirOpt, ftpAddrOpt, ftpLoginOpt, ftpPwOpt, ftpPathOpt});
    p.addOptions({dbOpt,        pgOpt,      hostOpt,     portOpt,      demoOpt,        tokenOpt,
                  bodyOpt,      workersOpt, maxConnOpt,  idleOpt,      bodyTimeoutOpt, certOpt,
                  tlsKeyOpt,    proxyOpt,   echoOpt,     roleOpt,      clockOpt,       keyOpt,
                  caOpt,        setSmtpOpt, smtpHostOpt, smtpPortOpt,  smtpTlsOpt,     smtpAuthOpt,
                  smtpLoginOpt, smtpPwOpt,  operPwOpt,   reportDefsOpt});
    p.process(app);

    bool okPort = false, okToken = false, okBody = false, okWorkers = false, okConn = false,
         okIdle = false, okBodyT = false;
    const uint port = p.value(portOpt).toUInt(&okPort);
    const int tokenMinutes = p.value(tokenOpt).toInt(&okToken);
    const qint64 maxBody = p.value(bodyOpt).toLongLong(&okBody);
    const int workers = p.value(workersOpt).toInt(&okWorkers);
    const int maxConnections = p.value(maxConnOpt).toInt(&okConn);
    const int idleSeconds = p.value(idleOpt).toInt(&okIdle);
    const int bodySeconds = p.value(bodyTimeoutOpt).toInt(&okBodyT);
    const QHostAddress address(p.value(hostOpt));
    if (!okPort || port > 65535 || !okToken || tokenMinutes < 0 || !okBody || maxBody <= 0 ||
        address.isNull() || !okWorkers || workers < 1 || workers > 256 || !okConn ||
        maxConnections < 0 || !okIdle || idleSeconds < 1 || !okBodyT || bodySeconds < 1) {
        err(QStringLiteral(
            "af-server: invalid --host, --port, --token-minutes, --max-body, --workers, "
            "--max-connections, --idle-timeout or --body-timeout"));
        return 2;
    }
    if (p.isSet(certOpt) != p.isSet(tlsKeyOpt)) {
        err(QStringLiteral("af-server: give both --tls-cert and --tls-key"));
        return 2;
    }
    af::server::Clock clock;
    if (p.isSet(clockOpt)) {
        const auto fixed = af::server::Clock::fixedAt(p.value(clockOpt));
        if (!fixed) {
            err(QStringLiteral(
                    "af-server: invalid --clock \"%1\": expected a local date and time as "
                    "YYYY-MM-DDTHH:MM:SS, for example 2027-03-14T12:00:00")
                    .arg(p.value(clockOpt).left(40)));
            return 2;
        }
        clock = *fixed;
        err(QStringLiteral("af-server: fixed clock %1 (tests and demos only)")
                .arg(clock.now().toString(Qt::ISODate)));
    }
    if (p.isSet(reportDefsOpt)) af::server::setReportDefsDirectory(p.value(reportDefsOpt));
    if (p.isSet(ftpDirOpt)) {
        af::server::FtpArea area;
        area.directory = p.value(ftpDirOpt);
        area.address = p.value(ftpAddrOpt);
        area.login = p.value(ftpLoginOpt);
        area.path = p.value(ftpPathOpt);
        if (!area.path.endsWith(u'/')) area.path += u'/';
        QString why;
        const auto pw =
            p.isSet(ftpPwOpt) ? af::server::readFtpPassword(p.value(ftpPwOpt), &why) : std::nullopt;
        if (!pw || area.address.isEmpty() || area.login.isEmpty() || area.login.contains(u'&') ||
            !QFileInfo(area.directory).isDir()) {
            err(QStringLiteral("af-server: --ftp-dir needs an existing directory, --ftp-address, "
                               "--ftp-login and "
                               "--ftp-password-file. %1")
                    .arg(why));
            return 2;
        }
        area.password = *pw;
        af::server::setFtpArea(area);
        err(QStringLiteral("af-server: FTP area %1 served as ftp://%2%3")
                .arg(area.directory, area.address, area.path));
    }
    if (p.isSet(dbOpt) == p.isSet(pgOpt)) {
        err(QStringLiteral("af-server: give exactly one of --db FILE or --pg CONNINFO"));
        return 2;
    }
    if (!af::server::initCrypto()) {
        err(QStringLiteral("af-server: libsodium initialisation failed"));
        return 1;
    }
    const QString dbFile = p.value(dbOpt);
    const QString pgInfo = p.value(pgOpt);
    const af::server::StoreFactory openStore = [dbFile, pgInfo]() {
        return dbFile.isEmpty() ? af::store::Store::openPostgres(pgInfo)
                                : af::store::Store::openSqlite(dbFile);
    };

    if (p.isSet(roleOpt)) {
        if (pgInfo.isEmpty()) {
            err(
                QStringLiteral("af-server: --create-client-role needs --pg (with SQLite the client "
                               "opens the main file "
                               "read-only and never the secrets file)"));
            return 2;
        }
        try {
            auto store = openStore();
            af::store::migrate(*store);
            const QString role = p.value(roleOpt);
            af::store::createClientRole(*store, role,
                                        qEnvironmentVariable("AF_CLIENT_ROLE_PASSWORD"));
            out(QStringLiteral("client role %1: SELECT on the module's tables only").arg(role));
            return 0;
        } catch (const std::exception& e) {
            err(QStringLiteral("af-server: --create-client-role: %1")
                    .arg(QString::fromUtf8(e.what())));
            return 1;
        }
    }

    af::mail::globalInit();
    const QString keyFile =
        p.isSet(keyOpt) ? p.value(keyOpt)
        : p.isSet(dbOpt)
            ? QFileInfo(p.value(dbOpt)).absoluteDir().filePath(QStringLiteral("af-server.key"))
            : QDir(QStandardPaths::writableLocation(QStandardPaths::AppDataLocation))
                  .filePath(QStringLiteral("af-server.key"));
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
        store = openStore();
        const int ran = af::store::migrate(*store);
        err(QStringLiteral("migrations: %1 applied, schema at %2")
                .arg(ran)
                .arg(af::store::latestMigration()));
        if (p.isSet(demoOpt)) {
            if (af::store::isEmptyDatabase(*store)) {
                af::store::Transaction tx(*store, af::store::Transaction::Write);
                const auto ops = af::store::fillDemoData(*store, &af::server::hashPassword);
                tx.commit();
                QStringList lines;
                for (const auto& op : ops) lines << af::store::demoLine(op);
                for (const QString& l : lines) out(l);
                if (!dbFile.isEmpty()) {
                    QFile f(demoPasswordFile(dbFile));
                    if (f.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
                        f.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
                        f.write((lines.join(QLatin1Char('\n')) + QLatin1Char('\n')).toUtf8());
                    }
                }
            } else if (!dbFile.isEmpty()) {
                QFile f(demoPasswordFile(dbFile));
                if (f.open(QIODevice::ReadOnly)) {
                    for (const QByteArray& l : f.readAll().split('\n'))
                        if (l.startsWith("demo ")) out(QString::fromUtf8(l));
                } else {
                    err(QStringLiteral(
                            "af-server: the demo passwords of this database are not in %1")
                            .arg(demoPasswordFile(dbFile)));
                }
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
                    if (t != QLatin1String("none") && t != QLatin1String("starttls") &&
                        t != QLatin1String("implicit")) {
                        err(QStringLiteral(
                            "af-server: --smtp-tls takes none, starttls or implicit"));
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
                e = af::server::setBranchSmtp(*store, *af::mail::serverKey(), p.value(setSmtpOpt),
                                              d);
            } else {
                e = af::server::setOperatorMailPassword(*store, *af::mail::serverKey(),
                                                        p.value(operPwOpt), readSecretLine());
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
        out(p.isSet(setSmtpOpt)
                ? QStringLiteral("SMTP data of branch %1 stored").arg(p.value(setSmtpOpt))
                : QStringLiteral("mail password of operator %1 stored").arg(p.value(operPwOpt)));
        return 0;
    }

    store.reset();  // each worker opens its own connection

    af::server::MethodRegistry registry;
    af::server::registerAprovaMethods(registry);
    af::server::registerQrdMethods(registry);

    af::server::HttpOptions options;
    options.maxBody = maxBody;
    options.tokenMinutes = tokenMinutes;
    options.clock = clock;
    options.echo = p.isSet(echoOpt);
    options.workers = workers;
    options.maxConnections = maxConnections;
    options.headerTimeoutMs = idleSeconds * 1000;
    options.bodyTimeoutMs = bodySeconds * 1000;
    options.certFile = p.value(certOpt);
    options.keyFile = p.value(tlsKeyOpt);
    options.trustedProxies = p.values(proxyOpt);
    af::server::HttpServer server(openStore, registry, options);
    QString listenError;
    const quint16 bound = server.start(address.toString(), quint16(port), &listenError);
    if (bound == 0) {
        err(QStringLiteral("af-server: cannot listen on %1:%2: %3")
                .arg(address.toString())
                .arg(port)
                .arg(listenError));
        return 1;
    }

    // SIGTERM / SIGINT end the event loop so the database closes cleanly.
    if (::socketpair(AF_UNIX, SOCK_STREAM, 0, signalPipe) == 0) {
        auto* notifier = new QSocketNotifier(signalPipe[0], QSocketNotifier::Read, &app);
        QObject::connect(notifier, &QSocketNotifier::activated, &app,
                         [] { QCoreApplication::quit(); });
        std::signal(SIGTERM, onSignal);
        std::signal(SIGINT, onSignal);
    }
    std::signal(SIGPIPE, SIG_IGN);

    out(QStringLiteral("listening on %1:%2%3")
            .arg(address.toString())
            .arg(bound)
            .arg(options.certFile.isEmpty() ? QString() : QStringLiteral(" tls")));
    const int rc = app.exec();
    server.stop();
    err(QStringLiteral("af-server: stopped"));
    return rc;
}
