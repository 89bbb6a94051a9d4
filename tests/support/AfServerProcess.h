#pragma once
// A real af-server process for integration tests.
//
//   af::test::AfServerProcess server;            // demo data, fresh database
//   ASSERT_TRUE(server.start()) << server.error();
//   QString token = server.login("1001", server.demoPassword("1001"), "1");
//   auto r = server.post("/CMP07600.rdmAprova/GetParamGeral", body, "application/cbor", token);
//
// Database: a fresh SQLite file in a temporary directory (removed on stop), or, when the
// environment has AF_TEST_DB=pg, a fresh PostgreSQL database on the cluster named by
// AF_PG_HOST / AF_PG_PORT / AF_PG_USER (created before the server starts, dropped on stop).
// With AF_TEST_DB=pg and no AF_PG_HOST, skipReason() is non-empty: call
// AF_SKIP_WITHOUT_SERVER_DB() at the top of each test so it GTEST_SKIPs with that message.
//
// The server listens on 127.0.0.1 with port 0; the port it took is read from its
// "listening on 127.0.0.1:<port>" line. A PostgreSQL password (AF_PG_PASSWORD) reaches the
// server as PGPASSWORD, never on its command line. Its "demo ..." lines (one per demo operator:
// `demo operador <code> senha <password> direitos <rights|-> filial <branch> nome <name>`)
// are kept so tests can log in with demoPassword(). Its stderr (one line per call) is kept
// for serverLog(). The binary is $AF_BUILD_DIR/bin/af-server.
//
// Every helper here is synchronous and creates a QCoreApplication when there is none.

#include <QByteArray>
#include <QList>
#include <QMap>
#include <QString>
#include <QStringList>

#include <memory>
#include <utility>

class QProcess;
class QTemporaryDir;

namespace af::test {

// Creates a process-wide QCoreApplication when none exists (tests built on gtest_main).
void ensureApplication();

struct HttpReply {
    int status = 0;  // HTTP status; 0 when the request got no reply at all
    QByteArray contentType;
    QByteArray body;
    QString error;  // transport error text, empty when a reply arrived
};

class AfServerProcess {
  public:
    struct Options {
        bool demo = true;       // --demo: fill the demo data (operators to log in with)
        int tokenMinutes = -1;  // --token-minutes N when >= 0
        qint64 maxBody = -1;    // --max-body BYTES when > 0
        bool echo = false;      // --echo: serve POST /echo (transport tests and benchmarks)
        QStringList extraArgs;  // anything else to pass
        int startTimeoutMs = 60000;
    };

    AfServerProcess();
    explicit AfServerProcess(Options options);
    ~AfServerProcess();
    AfServerProcess(const AfServerProcess&) = delete;
    AfServerProcess& operator=(const AfServerProcess&) = delete;

    // Non-empty when the requested database backend cannot be used here (tests skip).
    static QString skipReason();
    static bool usesPostgres();  // AF_TEST_DB=pg

    // Starts the server and waits for its "listening" line; false with error() on failure.
    bool start();
    // Stops the server (SIGTERM, then kill) and drops its database. Idempotent.
    void stop();
    // Ends the server at once (SIGKILL), keeping its database, as a crash would.
    void kill();
    // Starts the server again on the same database after kill(), without demo data; false
    // with error() on failure. Tokens stay valid (sessions are stored).
    bool restart();
    // Starts a second server on `other`'s database (without demo data), as another instance
    // behind a proxy would run; it does not drop that database when it stops.
    bool startOnDatabaseOf(const AfServerProcess& other);
    bool running() const;

    QString error() const { return error_; }
    QString host() const { return QStringLiteral("127.0.0.1"); }
    quint16 port() const { return port_; }
    QString baseUrl() const;
    QString sqliteFile() const { return sqliteFile_; }  // empty on PostgreSQL
    // The SQLite file of the secrets (password hashes, sessions); empty on PostgreSQL.
    QString secretsFile() const {
        return sqliteFile_.isEmpty() ? QString() : sqliteFile_ + QStringLiteral(".secrets");
    }
    qint64 pid() const;
    QString pgConnInfo() const { return pgConnInfo_; }  // empty on SQLite
    QStringList demoLines() const { return demoLines_; }
    QString demoPassword(const QString& operador) const;
    // Everything the server wrote to stderr so far (its call log).
    QString serverLog();

    // POST to the server. `token` non-empty adds "Authorization: Bearer <token>".
    HttpReply post(const QString& path, const QByteArray& body,
                   const QByteArray& contentType = "application/json", const QString& token = {},
                   int timeoutMs = 30000) const;
    // Any verb (for 405 checks).
    HttpReply request(const QByteArray& verb, const QString& path, const QByteArray& body,
                      const QByteArray& contentType, const QString& token = {},
                      int timeoutMs = 30000,
                      const QList<QPair<QByteArray, QByteArray>>& headers = {}) const;

    // POST /login; the token, or an empty text with *message set to the server's message.
    QString login(const QString& operador, const QString& senha, const QString& filial,
                  QString* message = nullptr) const;

  private:
    bool createPgDatabase();
    // Starts proc_ with `args` and waits for its listening line.
    bool launch(const QStringList& args);
    void dropPgDatabase();

    Options options_;
    std::unique_ptr<QTemporaryDir> dir_;
    std::unique_ptr<QProcess> proc_;
    QString error_;
    quint16 port_ = 0;
    QString sqliteFile_;
    QString pgConnInfo_;
    QString pgDbName_;
    QStringList demoLines_;
    QMap<QString, QString> demoPasswords_;
    QByteArray stderr_;
    QString logFile_;
    void readLog();
};

}  // namespace af::test

#define AF_SKIP_WITHOUT_SERVER_DB()                                                    \
    do {                                                                               \
        const QString af_skip_reason_ = ::af::test::AfServerProcess::skipReason();     \
        if (!af_skip_reason_.isEmpty()) GTEST_SKIP() << af_skip_reason_.toStdString(); \
    } while (0)
