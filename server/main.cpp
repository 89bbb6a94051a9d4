// af-server: the application server of the AF approval module.
//   af-server [--db FILE | --pg "host=.. port=.. dbname=.. user=.. password=.."]
//             [--host 127.0.0.1] [--port N] [--demo] [--token-minutes N] [--max-body BYTES]
//             [--clock yyyy-MM-ddTHH:mm:ss]
#include "server/http/HttpServer.h"
#include "server/methods/Auth.h"
#include "server/methods/Clock.h"
#include "server/methods/MethodRegistry.h"
#include "server/methods/QrdMethods.h"
#include "server/store/DemoData.h"
#include "server/store/Migrations.h"
#include "server/store/Store.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QHostAddress>
#include <QSocketNotifier>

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
    const QCommandLineOption reportDefsOpt(QStringLiteral("reportdefs"),
                                           QStringLiteral("Diretório das definições de relatório (*.QR2)."),
                                           QStringLiteral("DIR"));
    p.addOptions({dbOpt, pgOpt, hostOpt, portOpt, demoOpt, tokenOpt, bodyOpt, clockOpt, reportDefsOpt});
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
