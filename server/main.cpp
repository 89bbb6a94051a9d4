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
#include "server/methods/PasswordHelper.h"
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
#include <vector>

namespace {

// Joins the signal handler to the event loop: onSignal writes a byte into end 1 and a notifier in
// main watches end 0. Both stay -1 until main creates the pair, which it does before it installs
// the handlers, so the handler never meets a -1.
int signalPipe[2] = {-1, -1};

// Runs in signal context, where only async-signal-safe calls are allowed. It therefore does a
// single write(); calling Qt or allocating memory here could deadlock on a lock the interrupted
// code holds. The actual quit happens in main's notifier.
void onSignal(int) {
    const char c = 1;
    [[maybe_unused]] const ssize_t n = ::write(signalPipe[1], &c, 1);
}

// Flushes after each line because stdout is block-buffered when it is a pipe: a process waiting
// for the "listening on" line would otherwise not see it while the server runs.
void out(const QString& line) {
    const QByteArray b = line.toUtf8() + '\n';
    std::fwrite(b.constData(), 1, size_t(b.size()), stdout);
    std::fflush(stdout);
}

// Diagnostics and progress go to stderr, so they do not mix with the result lines that out()
// prints.
void err(const QString& line) {
    const QByteArray b = line.toUtf8() + '\n';
    std::fwrite(b.constData(), 1, size_t(b.size()), stderr);
    std::fflush(stderr);
}

// The demo passwords of a SQLite demo database, kept beside it (owner-only) so that a
// later start can show them again; a demo convenience, never used for real data.
QString demoPasswordFile(const QString& db) {
    // For example af.db gives af.db.demo-senhas. Callers first check that a SQLite file is in use,
    // since an empty name would yield a stray file in the current directory.
    return db + QStringLiteral(".demo-senhas");
}

// One line of stdin without its line end (a password is never taken from the command line,
// where other users of the machine could read it).
QString readSecretLine() {
    // The stream may read ahead beyond the first line, so a second call on piped input could miss
    // text; main calls this at most once per run. At end of input the result is a null string,
    // which isEmpty() reports just like a blank line.
    QTextStream in(stdin);
    return in.readLine();
}

}  // namespace

// The command line's options, by their place in main()'s table.
namespace opt {
// Each value indexes both `rows` and `o` in main, so a new option needs its entry here and its row
// there at the same position. Count must stay last, as it gives the number of options.
enum : std::size_t {
    Db,
    Pg,
    Host,
    Port,
    Demo,
    Token,
    Body,
    Workers,
    MaxConn,
    Idle,
    BodyTimeout,
    Cert,
    TlsKey,
    Proxy,
    Echo,
    Role,
    Clock,
    Key,
    Ca,
    SetSmtp,
    SmtpHost,
    SmtpPort,
    SmtpTls,
    SmtpAuth,
    SmtpLogin,
    SmtpPw,
    OperPw,
    ReportDefs,
    FtpDir,
    FtpAddr,
    FtpLogin,
    FtpPw,
    FtpPath,
    Count
};
}  // namespace opt

// Returns 2 for unusable options, 1 when crypto, the key, the database or listening fails, and 0
// when an admin command is done. Admin commands end before any port is opened; otherwise the
// result is that of the event loop.
int main(int argc, char** argv) {
    // A password-check helper of a running server (see PasswordHelper.h): nothing else.
    if (const std::optional<int> helper = af::server::runPasswordHelperIfAsked(argc, argv))
        return *helper;
    // Every file the server creates (database, secrets, WAL, demo passwords) is owner-only.
    ::umask(077);
    // SQLite's allocation statistics take one process-wide mutex on every malloc: with a
    // connection per worker thread that lock, not the queries, bounded the throughput. Must
    // come before the first connection opens.
    sqlite3_config(SQLITE_CONFIG_MEMSTATUS, 0);
    // Without TZ, the C library looks at /etc/localtime again (a stat) on every local time
    // conversion; naming the same file keeps the zone it read at start.
    if (qEnvironmentVariableIsEmpty("TZ")) qputenv("TZ", ":/etc/localtime");
    // The AF documents are painted (fonts, PDF): a GUI application without a display.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    // Without a session (a service, a test) the GUI layer wants a private runtime directory;
    // one of our own keeps its warning out of the first line of the server's output.
    if (qEnvironmentVariableIsEmpty("XDG_RUNTIME_DIR")) {
        // The user id in the name keeps two users of one machine apart: with a temp path of /tmp
        // and uid 1000 this is /tmp/af-server-runtime-1000.
        const QByteArray runtime =
            QDir::tempPath().toLocal8Bit() + "/af-server-runtime-" + QByteArray::number(getuid());
        ::mkdir(runtime.constData(), 0700);
        qputenv("XDG_RUNTIME_DIR", runtime);
    }
    // Qt reads the platform and runtime directory variables while this object is built, so they
    // must be set above it.
    QGuiApplication app(argc, argv);
    // This name is part of the path AppDataLocation yields, and so of the default key file with
    // --pg. Changing it would make the server look for its key in another directory.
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
    // One worker per hardware thread by default (each holds a database connection).
    const int defaultWorkers = std::clamp(int(std::thread::hardware_concurrency()), 4, 32);
    // Every option of the command line, in the order of `opt`: name, help, value name
    // (none: a switch), default.
    struct OptionRow {
        const char* name;
        const char* help;
        const char* value = nullptr;
        // value() returns this when the option is absent, while isSet() stays false. The code
        // below depends on the difference: --ftp-path reads as "/" without being given, but --db
        // counts only when it was typed.
        QString fallback = {};
    };
    const OptionRow rows[] = {
        {"db", "Arquivo SQLite (os segredos ficam em FILE.secrets).", "FILE"},
        {"pg",
         "Conexão PostgreSQL: \"host=.. port=.. dbname=.. user=..\" ou "
         "postgresql://user@host:port/dbname.",
         "CONNINFO"},
        {"host", "Endereço.", "ADDR", QStringLiteral("127.0.0.1")},
        {"port", "Porta (0 = uma livre, mostrada na linha 'listening').", "N", QStringLiteral("0")},
        {"demo", "Preenche dados de demonstração.", nullptr},
        {"token-minutes", "Validade do token.", "N", QStringLiteral("480")},
        {"max-body", "Tamanho máximo do corpo.", "BYTES", QString::number(8 * 1024 * 1024)},
        {"workers", "Threads de métodos.", "N", QString::number(defaultWorkers)},
        {"max-connections", "Conexões simultâneas (0 = o que o limite de descritores permite).",
         "N", QStringLiteral("0")},
        {"idle-timeout", "Segundos para receber o cabeçalho de uma requisição.", "S",
         QStringLiteral("15")},
        {"body-timeout", "Segundos para receber o corpo de uma requisição.", "S",
         QStringLiteral("60")},
        {"tls-cert", "Certificado TLS (PEM, com a cadeia).", "FILE"},
        {"tls-key", "Chave privada TLS (PEM).", "FILE"},
        {"trusted-proxy", "Endereço de um proxy reverso cujo X-Forwarded-For identifica o cliente.",
         "ADDR"},
        {"echo", "Somente para testes e medições: atende POST /echo.", nullptr},
        {"create-client-role",
         "Administração (PostgreSQL): cria ou ajusta o papel de leitura do cliente "
         "(SELECT nas tabelas do módulo, nada nas de segredos) e termina. "
         "A senha do papel vem de AF_CLIENT_ROLE_PASSWORD.",
         "ROLE"},
        // A fixed "now" for the methods that tell the time, so a deadline or blocking-day rule
        // can be shown at an exact moment; never for production.
        {"clock",
         "Somente para testes e demonstrações: data e hora fixas "
         "(hora local) que os métodos "
         "respondem como atuais, no formato AAAA-MM-DDTHH:MM:SS. "
         "Sem esta opção vale o relógio "
         "do sistema.",
         "AAAA-MM-DDTHH:MM:SS"},
        {"key-file",
         "Chave das senhas de e-mail (criada com permissão 0600 "
         "na primeira partida). Padrão: "
         "af-server.key no diretório do arquivo --db, ou no "
         "diretório de dados do usuário com "
         "--pg.",
         "FILE"},
        {"smtp-ca", "Certificados de AC confiáveis para SMTP com TLS.", "FILE"},
        {"set-smtp", "Grava os dados SMTP da filial e termina.", "FILIAL"},
        {"smtp-host", "Servidor SMTP.", "HOST"},
        {"smtp-port", "Porta SMTP.", "N"},
        {"smtp-tls", "none, starttls ou implicit.", "MODO"},
        {"smtp-auth",
         "branch: autentica com o login e a senha da filial; operator: com o e-mail "
         "e a senha de e-mail do operador.",
         "MODO"},
        {"smtp-login", "Login SMTP da filial.", "LOGIN"},
        {"smtp-password-stdin",
         "Lê a senha SMTP da filial da entrada padrão (linha vazia: remove).", nullptr},
        {"set-operator-mail-password",
         "Lê da entrada padrão a senha de e-mail do operador, grava e termina.", "OPERADOR"},
        {"reportdefs", "Diretório das definições de relatório (*.QR2).", "DIR"},
        {"ftp-dir", "Diretório da área FTP onde os documentos de AF são gravados.", "DIR"},
        {"ftp-address", "Endereço (host ou host:porta) do servidor FTP da área.", "HOST"},
        {"ftp-login", "Usuário somente leitura da área FTP.", "LOGIN"},
        {"ftp-password-file", "Arquivo com a senha do usuário da área FTP (primeira linha).",
         "FILE"},
        {"ftp-path", "Diretório da área como o usuário FTP o vê (padrão /).", "PATH",
         QStringLiteral("/")},
    };
    // Compares only the number of rows. Two swapped rows would still compile, and each option
    // would then deliver the other's value.
    static_assert(sizeof rows / sizeof rows[0] == opt::Count, "one row per option");
    std::vector<QCommandLineOption> o;
    // Keeps the order of `rows`, so o[opt::Port] is the --port option. The help texts hold
    // accented letters and are decoded as UTF-8; the names are plain ASCII.
    for (const OptionRow& r : rows)
        o.emplace_back(QString::fromLatin1(r.name), QString::fromUtf8(r.help),
                       r.value ? QString::fromLatin1(r.value) : QString(), r.fallback);
    p.addOptions({o.begin(), o.end()});
    // Prints the help or reports an unknown option and ends the process itself, so the code below
    // sees a well-formed command line. The values are still unchecked text.
    p.process(app);

    // One flag per number, because a failed conversion returns 0 and 0 is a valid --port,
    // --token-minutes and --max-connections. Without okPort, "--port abc" would quietly mean any
    // free port.
    bool okPort = false, okToken = false, okBody = false, okWorkers = false, okConn = false,
         okIdle = false, okBodyT = false;
    // Read wider than 16 bits so that the range check below sees the real number: 70000 is refused
    // there, whereas a direct cast to quint16 would turn it into 4464. A negative number fails the
    // conversion.
    const uint port = p.value(o[opt::Port]).toUInt(&okPort);
    const int tokenMinutes = p.value(o[opt::Token]).toInt(&okToken);
    const qint64 maxBody = p.value(o[opt::Body]).toLongLong(&okBody);
    const int workers = p.value(o[opt::Workers]).toInt(&okWorkers);
    const int maxConnections = p.value(o[opt::MaxConn]).toInt(&okConn);
    const int idleSeconds = p.value(o[opt::Idle]).toInt(&okIdle);
    const int bodySeconds = p.value(o[opt::BodyTimeout]).toInt(&okBodyT);
    // Parses numeric IPv4 or IPv6 addresses only and looks up no names, so "localhost" gives a
    // null address and is refused below.
    const QHostAddress address(p.value(o[opt::Host]));
    // Zero passes for the port, the token minutes and the connection limit, but not for the body
    // size or the two timeouts. Workers must lie between 1 and 256.
    if (!okPort || port > 65535 || !okToken || tokenMinutes < 0 || !okBody || maxBody <= 0 ||
        address.isNull() || !okWorkers || workers < 1 || workers > 256 || !okConn ||
        maxConnections < 0 || !okIdle || idleSeconds < 1 || !okBodyT || bodySeconds < 1) {
        err(QStringLiteral(
            "af-server: invalid --host, --port, --token-minutes, --max-body, --workers, "
            "--max-connections, --idle-timeout or --body-timeout"));
        return 2;
    }
    // Differing flags mean that just one of the pair was given. Both absent is valid and leaves
    // TLS off.
    if (p.isSet(o[opt::Cert]) != p.isSet(o[opt::TlsKey])) {
        err(QStringLiteral("af-server: give both --tls-cert and --tls-key"));
        return 2;
    }
    af::server::Clock clock;
    if (p.isSet(o[opt::Clock])) {
        const auto fixed = af::server::Clock::fixedAt(p.value(o[opt::Clock]));
        if (!fixed) {
            // The rejected text is cut to 40 characters, so a long value cannot swamp the message.
            err(QStringLiteral(
                    "af-server: invalid --clock \"%1\": expected a local date and time as "
                    "YYYY-MM-DDTHH:MM:SS, for example 2027-03-14T12:00:00")
                    .arg(p.value(o[opt::Clock]).left(40)));
            return 2;
        }
        clock = *fixed;
        // Announced at each such start, because deadlines and blocking days judged by this clock
        // no longer move.
        err(QStringLiteral("af-server: fixed clock %1 (tests and demos only)")
                .arg(clock.now().toString(Qt::ISODate)));
    }
    if (p.isSet(o[opt::ReportDefs]))
        af::server::setReportDefsDirectory(p.value(o[opt::ReportDefs]));
    // The other --ftp options take effect only together with --ftp-dir.
    if (p.isSet(o[opt::FtpDir])) {
        af::server::FtpArea area;
        area.directory = p.value(o[opt::FtpDir]);
        area.address = p.value(o[opt::FtpAddr]);
        area.login = p.value(o[opt::FtpLogin]);
        area.path = p.value(o[opt::FtpPath]);
        // Makes the path end in a slash: "/af" becomes "/af/", while the default "/" stays as it
        // is.
        if (!area.path.endsWith(u'/')) area.path += u'/';
        QString why;
        // A missing option and an unreadable file both end as nullopt, so one test below covers
        // them. `why` stays empty when no file was named.
        const auto pw = p.isSet(o[opt::FtpPw])
                            ? af::server::readFtpPassword(p.value(o[opt::FtpPw]), &why)
                            : std::nullopt;
        // All parts are required together, and the login may not contain '&'. The area is
        // registered only after this check, so a half-filled one is never in use.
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
        // Names the directory, address and path, but leaves the login and password out of the log.
        err(QStringLiteral("af-server: FTP area %1 served as ftp://%2%3")
                .arg(area.directory, area.address, area.path));
    }
    // Equal flags mean that both or neither were given.
    if (p.isSet(o[opt::Db]) == p.isSet(o[opt::Pg])) {
        err(QStringLiteral("af-server: give exactly one of --db FILE or --pg CONNINFO"));
        return 2;
    }
    // libsodium must be initialised before its other functions are used, so this precedes loading
    // the key and hashing the demo passwords.
    if (!af::server::initCrypto()) {
        err(QStringLiteral("af-server: libsodium initialisation failed"));
        return 1;
    }
    const QString dbFile = p.value(o[opt::Db]);
    const QString pgInfo = p.value(o[opt::Pg]);
    // Captures copies of both strings, so the factory depends on nothing local to main and can be
    // handed to the server. Each call opens a new connection; an empty dbFile selects PostgreSQL.
    const af::server::StoreFactory openStore = [dbFile, pgInfo]() {
        return dbFile.isEmpty() ? af::store::Store::openPostgres(pgInfo)
                                : af::store::Store::openSqlite(dbFile);
    };

    // Handled before the mail key is loaded, so this command creates no key file.
    if (p.isSet(o[opt::Role])) {
        if (pgInfo.isEmpty()) {
            err(
                QStringLiteral("af-server: --create-client-role needs --pg (with SQLite the client "
                               "opens the main file "
                               "read-only and never the secrets file)"));
            return 2;
        }
        try {
            auto store = openStore();
            // Brings the schema up to date first, so that the tables to grant rights on exist even
            // in a new database.
            af::store::migrate(*store);
            const QString role = p.value(o[opt::Role]);
            // The environment keeps the password out of the process list. An unset variable
            // arrives as an empty string.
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
    // An explicit --key-file wins; otherwise "--db data/af.db" gives af-server.key inside data,
    // made absolute from the current directory. The mail passwords saved by the admin commands
    // depend on this key, so those commands and the running server must resolve to the same file.
    const QString keyFile =
        p.isSet(o[opt::Key]) ? p.value(o[opt::Key])
        : p.isSet(o[opt::Db])
            ? QFileInfo(p.value(o[opt::Db])).absoluteDir().filePath(QStringLiteral("af-server.key"))
            : QDir(QStandardPaths::writableLocation(QStandardPaths::AppDataLocation))
                  .filePath(QStringLiteral("af-server.key"));
    {
        QString keyError;
        auto key = af::mail::SecretKey::loadOrCreate(keyFile, &keyError);
        if (!key) {
            err(QStringLiteral("af-server: %1").arg(keyError));
            return 1;
        }
        // Hands over ownership of the key. It must happen before the admin commands below, which
        // dereference serverKey().
        af::mail::setServerKey(std::move(key));
    }
    if (p.isSet(o[opt::Ca])) af::server::setSmtpCaFile(p.value(o[opt::Ca]));

    std::unique_ptr<af::store::Store> store;
    try {
        store = openStore();
        // Runs at every start and returns how many steps it applied, 0 when the schema is already
        // current.
        const int ran = af::store::migrate(*store);
        err(QStringLiteral("migrations: %1 applied, schema at %2")
                .arg(ran)
                .arg(af::store::latestMigration()));
        if (p.isSet(o[opt::Demo])) {
            // Only an empty database is filled, so --demo on one that holds data adds nothing. In
            // that case a SQLite database gets its saved password lines shown again, and a
            // PostgreSQL one prints nothing.
            if (af::store::isEmptyDatabase(*store)) {
                // One transaction covers the whole filling: a failure halfway must not leave a
                // partly filled database, which a later --demo would no longer take for empty.
                af::store::Transaction tx(*store, af::store::Transaction::Write);
                const auto ops = af::store::fillDemoData(*store, &af::server::hashPassword);
                // Committed before anything is printed or saved, so no password is shown for an
                // operator that was not stored.
                tx.commit();
                QStringList lines;
                for (const auto& op : ops) lines << af::store::demoLine(op);
                for (const QString& l : lines) out(l);
                if (!dbFile.isEmpty()) {
                    QFile f(demoPasswordFile(dbFile));
                    if (f.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
                        // Set before the passwords are written. The umask affects only newly
                        // created files, so this also narrows one left over with wider
                        // permissions.
                        f.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
                        f.write((lines.join(QLatin1Char('\n')) + QLatin1Char('\n')).toUtf8());
                    }
                }
            } else if (!dbFile.isEmpty()) {
                QFile f(demoPasswordFile(dbFile));
                if (f.open(QIODevice::ReadOnly)) {
                    // The prefix test drops the empty piece after the last line end. A line from
                    // demoLine() must begin with "demo " to be shown again here.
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
    if (p.isSet(o[opt::SetSmtp]) || p.isSet(o[opt::OperPw])) {
        try {
            // Every early return below leaves before commit(), so a refused option or value stores
            // nothing.
            af::store::Transaction tx(*store);
            QString e;
            if (p.isSet(o[opt::SetSmtp])) {
                // Only the fields whose options were given are assigned; the others keep the
                // defaults of BranchSmtp.
                af::server::BranchSmtp d;
                if (p.isSet(o[opt::SmtpHost])) d.host = p.value(o[opt::SmtpHost]);
                if (p.isSet(o[opt::SmtpPort])) {
                    bool ok = false;
                    d.port = p.value(o[opt::SmtpPort]).toInt(&ok);
                    if (!ok) d.port = 0;
                }
                if (p.isSet(o[opt::SmtpTls])) {
                    const QString t = p.value(o[opt::SmtpTls]);
                    if (t != QLatin1String("none") && t != QLatin1String("starttls") &&
                        t != QLatin1String("implicit")) {
                        err(QStringLiteral(
                            "af-server: --smtp-tls takes none, starttls or implicit"));
                        return 2;
                    }
                    // Both flags are assigned together, so at most one is true: "starttls" gives
                    // false and true, "none" gives false for both.
                    d.implicitTls = t == QLatin1String("implicit");
                    d.startTls = t == QLatin1String("starttls");
                }
                if (p.isSet(o[opt::SmtpAuth])) {
                    const QString a = p.value(o[opt::SmtpAuth]);
                    if (a != QLatin1String("branch") && a != QLatin1String("operator")) {
                        err(QStringLiteral("af-server: --smtp-auth takes branch or operator"));
                        return 2;
                    }
                    d.authAsOperator = a == QLatin1String("operator");
                }
                if (p.isSet(o[opt::SmtpLogin])) d.login = p.value(o[opt::SmtpLogin]);
                // Read only on request, so changing just the host or port does not wait for input.
                if (p.isSet(o[opt::SmtpPw])) d.password = readSecretLine();
                e = af::server::setBranchSmtp(*store, *af::mail::serverKey(),
                                              p.value(o[opt::SetSmtp]), d);
            } else {
                e = af::server::setOperatorMailPassword(*store, *af::mail::serverKey(),
                                                        p.value(o[opt::OperPw]), readSecretLine());
            }
            // Refusals come back as text and database failures as exceptions; either way the
            // command ends with 1 and without a commit.
            if (!e.isEmpty()) {
                err(QStringLiteral("af-server: %1").arg(e));
                return 1;
            }
            tx.commit();
        } catch (const std::exception& ex) {
            err(QStringLiteral("af-server: database: %1").arg(QString::fromUtf8(ex.what())));
            return 1;
        }
        out(p.isSet(o[opt::SetSmtp])
                ? QStringLiteral("SMTP data of branch %1 stored").arg(p.value(o[opt::SetSmtp]))
                : QStringLiteral("mail password of operator %1 stored")
                      .arg(p.value(o[opt::OperPw])));
        return 0;
    }

    store.reset();  // each worker opens its own connection

    // Declared before the server, and therefore destroyed after it. Both groups of methods are
    // registered before the server starts taking requests.
    af::server::MethodRegistry registry;
    af::server::registerAprovaMethods(registry);
    af::server::registerQrdMethods(registry);

    af::server::HttpOptions options;
    options.maxBody = maxBody;
    options.tokenMinutes = tokenMinutes;
    options.clock = clock;
    options.echo = p.isSet(o[opt::Echo]);
    options.workers = workers;
    // The option sets each of the two counts, not their sum: --workers 8 gives 8 and 8.
    options.slowWorkers = workers;
    options.maxConnections = maxConnections;
    // The options are in seconds and the server takes milliseconds, so the default 15 becomes
    // 15000.
    options.headerTimeoutMs = idleSeconds * 1000;
    options.bodyTimeoutMs = bodySeconds * 1000;
    options.certFile = p.value(o[opt::Cert]);
    options.keyFile = p.value(o[opt::TlsKey]);
    // values() collects every occurrence, so the option can be repeated with one address each
    // time.
    options.trustedProxies = p.values(o[opt::Proxy]);
    // authWorkers is not set here, so the default of HttpOptions is passed. A helper process
    // enters through the check at the top of main, which must therefore stay ahead of all other
    // start-up work.
    af::server::usePasswordHelpers(options.authWorkers);
    af::server::HttpServer server(openStore, registry, options);
    QString listenError;
    // Returns the port actually in use, which matters when port 0 lets the system choose one. The
    // cast loses nothing, as larger numbers were refused above. A listening socket never has port
    // 0, so 0 can stand for failure.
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
        // Set up before the handlers are installed, so the first signal already finds both ends
        // open and watched. The byte itself is never read: its arrival alone ends the loop.
        auto* notifier = new QSocketNotifier(signalPipe[0], QSocketNotifier::Read, &app);
        QObject::connect(notifier, &QSocketNotifier::activated, &app,
                         [] { QCoreApplication::quit(); });
        std::signal(SIGTERM, onSignal);
        std::signal(SIGINT, onSignal);
    }
    // Writing to a connection the client has closed would otherwise kill the whole process;
    // ignored, it makes the write fail with EPIPE.
    std::signal(SIGPIPE, SIG_IGN);

    // Printed once the socket listens and the signal handlers are in place, so whoever waits for
    // this line can connect or stop the server at once. It shows the bound port, not the requested
    // one.
    out(QStringLiteral("listening on %1:%2%3")
            .arg(address.toString())
            .arg(bound)
            .arg(options.certFile.isEmpty() ? QString() : QStringLiteral(" tls")));
    const int rc = app.exec();
    // The server stops before the password helpers, so that no request still being served loses
    // the helper it may be waiting for.
    server.stop();
    af::server::stopPasswordHelpers();
    err(QStringLiteral("af-server: stopped"));
    return rc;
}
