/*
 * Runs a real af-server child process against a throwaway database and talks to it over HTTP. A
 * start prepares a temporary directory and either a SQLite file or a freshly created PostgreSQL
 * database, turns the options into arguments, and hands them to launch, which reads the child's
 * standard output until the listening line reveals the port. Requests then build their URL from
 * that port. Kill and restart keep the directory and database so state can be checked across an
 * abrupt end, while stop ends the child and discards both. Standard error goes to a log file that
 * is reread into memory, so it can still be inspected after a stop.
 */
#include "tests/support/AfServerProcess.h"

#include <QFile>
#include <QThread>

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QEventLoop>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QProcess>
#include <QProcessEnvironment>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QTimer>
#include <QUrl>

#include <atomic>

namespace af::test {

// Does nothing when the test already has an application object. The statics matter because
// QCoreApplication keeps references to argc and argv for its whole life.
void ensureApplication() {
    if (QCoreApplication::instance()) return;
    static int argc = 1;
    static char name[] = "af-test";
    static char* argv[] = {name, nullptr};
    static QCoreApplication app(argc, argv);
}

namespace {

QString envText(const char* name) {
    return qEnvironmentVariable(name);
}

QString serverBinary() {
    // The environment variable wins at run time; the macro of the same name, fixed at build time,
    // is the fallback.
    QString dir = envText("AF_BUILD_DIR");
    if (dir.isEmpty()) dir = QStringLiteral(AF_BUILD_DIR);
    return dir + QStringLiteral("/bin/af-server");
}

// Gives each administrative connection its own name, since Qt's connection registry is global and
// adding a name twice would replace the earlier connection.
QString pgAdminConnectionName() {
    static std::atomic<int> n{0};
    return QStringLiteral("af-test-pg-admin-%1").arg(n.fetch_add(1));
}

// Runs one statement on the cluster's maintenance database.
bool pgAdminExec(const QString& sql, QString* error) {
    const QString name = pgAdminConnectionName();
    bool ok = false;
    {
        // The inner block destroys the query and the database handle before removeDatabase runs.
        // Qt warns that the connection is still in use, and leaves it unusable, if a handle
        // outlives that call.
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QPSQL"), name);
        db.setHostName(envText("AF_PG_HOST"));
        db.setPort(envText("AF_PG_PORT").toInt());
        db.setUserName(envText("AF_PG_USER"));
        db.setPassword(envText("AF_PG_PASSWORD"));
        db.setDatabaseName(QStringLiteral("postgres"));
        if (!db.open()) {
            if (error) *error = db.lastError().text();
        } else {
            QSqlQuery q(db);
            ok = q.exec(sql);
            if (!ok && error) *error = q.lastError().text();
            db.close();
        }
    }
    QSqlDatabase::removeDatabase(name);
    return ok;
}

}  // namespace

AfServerProcess::AfServerProcess() : AfServerProcess(Options{}) {}

AfServerProcess::AfServerProcess(Options options) : options_(std::move(options)) {}

AfServerProcess::~AfServerProcess() {
    stop();
}

// Compares without regard to case, so "PG" also selects PostgreSQL; an unset variable or any other
// value means SQLite.
bool AfServerProcess::usesPostgres() {
    return envText("AF_TEST_DB").compare(QStringLiteral("pg"), Qt::CaseInsensitive) == 0;
}

// An empty result means the tests can run. SQLite needs no setup, so only the PostgreSQL mode can
// give a reason.
QString AfServerProcess::skipReason() {
    if (usesPostgres() && envText("AF_PG_HOST").isEmpty())
        return QStringLiteral(
            "PostgreSQL not available: AF_PG_HOST/AF_PG_PORT/AF_PG_USER are not set "
            "(start one with tests/support/pg-cluster.sh start)");
    return {};
}

QString AfServerProcess::baseUrl() const {
    return QStringLiteral("http://127.0.0.1:%1").arg(port_);
}

bool AfServerProcess::running() const {
    return proc_ && proc_->state() != QProcess::NotRunning;
}

bool AfServerProcess::createPgDatabase() {
    // Process id plus a random 64-bit value in hex keeps parallel test runs apart: pid 4321 and
    // random value 255 give af_test_4321_ff.
    pgDbName_ = QStringLiteral("af_test_%1_%2")
                    .arg(QCoreApplication::applicationPid())
                    .arg(QRandomGenerator::system()->generate64(), 0, 16);
    QString err;
    // The name is ours (digits and hex), so it is safe to place in the statement.
    if (!pgAdminExec(QStringLiteral("CREATE DATABASE %1").arg(pgDbName_), &err)) {
        error_ = QStringLiteral("cannot create database %1: %2").arg(pgDbName_, err);
        // An empty name means no database is owned, so a later dropPgDatabase won't try to remove
        // one that was never created.
        pgDbName_.clear();
        return false;
    }
    // The password is left out here; launch passes it to the child through PGPASSWORD.
    pgConnInfo_ =
        QStringLiteral("host=%1 port=%2 dbname=%3 user=%4")
            .arg(envText("AF_PG_HOST"), envText("AF_PG_PORT"), pgDbName_, envText("AF_PG_USER"));
    return true;
}

void AfServerProcess::dropPgDatabase() {
    if (pgDbName_.isEmpty()) return;
    // FORCE ends sessions still connected to the database, which would otherwise make the drop
    // fail. The error is ignored because this is cleanup.
    pgAdminExec(QStringLiteral("DROP DATABASE IF EXISTS %1 WITH (FORCE)").arg(pgDbName_), nullptr);
    pgDbName_.clear();
}

bool AfServerProcess::start() {
    ensureApplication();
    // Releases the previous run's process, database and directory first, so start can be called
    // repeatedly on one object.
    stop();
    error_.clear();
    demoLines_.clear();
    demoPasswords_.clear();
    stderr_.clear();
    port_ = 0;

    const QString skip = skipReason();
    if (!skip.isEmpty()) {
        error_ = skip;
        return false;
    }

    dir_ = std::make_unique<QTemporaryDir>();
    if (!dir_->isValid()) {
        error_ = QStringLiteral("cannot create a temporary directory");
        return false;
    }

    QStringList args;
    if (usesPostgres()) {
        if (!createPgDatabase()) return false;
        args << QStringLiteral("--pg") << pgConnInfo_;
    } else {
        sqliteFile_ = dir_->filePath(QStringLiteral("af.sqlite"));
        args << QStringLiteral("--db") << sqliteFile_;
    }
    // Port 0 lets the system pick a free port, which avoids clashes between servers running at
    // once; launch learns the real number from the output.
    args << QStringLiteral("--host") << host() << QStringLiteral("--port") << QStringLiteral("0");
    if (options_.demo) args << QStringLiteral("--demo");
    // Zero is passed on as a real value, and only a negative number leaves the server's default.
    // For maxBody below, zero also means the default.
    if (options_.tokenMinutes >= 0)
        args << QStringLiteral("--token-minutes") << QString::number(options_.tokenMinutes);
    if (options_.maxBody > 0)
        args << QStringLiteral("--max-body") << QString::number(options_.maxBody);
    if (options_.echo) args << QStringLiteral("--echo");
    args << options_.extraArgs;
    logFile_ = dir_->filePath(QStringLiteral("af-server.log"));
    return launch(args);
}

// Ends the server without a chance to shut down in order, as a crash would. proc_, the directory
// and the database stay, because restart takes its arguments from proc_.
void AfServerProcess::kill() {
    if (!proc_ || proc_->state() == QProcess::NotRunning) return;
    proc_->kill();
    proc_->waitForFinished(5000);
    readLog();
    port_ = 0;
}

bool AfServerProcess::restart() {
    if (!proc_) return false;
    kill();
    QStringList args = proc_->arguments();
    // The data from the first run is still there, so demo mode is not requested again. Passwords
    // collected then remain available, since launch does not clear them.
    args.removeAll(QStringLiteral("--demo"));
    return launch(args);
}

// Starts a second server with the other one's arguments, hence on the same database. The other
// object keeps ownership: pgDbName_ stays empty here, so stopping this one drops nothing, and a
// SQLite file lives in the other's temporary directory, so the other must not be stopped first.
bool AfServerProcess::startOnDatabaseOf(const AfServerProcess& other) {
    ensureApplication();
    stop();
    if (!other.proc_) return false;
    dir_ = std::make_unique<QTemporaryDir>();
    if (!dir_->isValid()) {
        error_ = QStringLiteral("cannot create a temporary directory");
        return false;
    }
    logFile_ = dir_->filePath(QStringLiteral("af-server.log"));
    QStringList args = other.proc_->arguments();
    args.removeAll(QStringLiteral("--demo"));
    return launch(args);
}

bool AfServerProcess::launch(const QStringList& args) {
    error_.clear();
    port_ = 0;
    proc_ = std::make_unique<QProcess>();
    // The call log goes to a file: a pipe nobody drains would fill and stall the server.
    proc_->setStandardErrorFile(logFile_, QIODevice::Append);
    if (!envText("AF_PG_PASSWORD").isEmpty()) {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        // Added to a copy of the system environment because setProcessEnvironment replaces the
        // child's whole environment.
        env.insert(QStringLiteral("PGPASSWORD"), envText("AF_PG_PASSWORD"));
        proc_->setProcessEnvironment(env);
    }
    proc_->setProgram(serverBinary());
    proc_->setArguments(args);
    proc_->start();
    if (!proc_->waitForStarted(10000)) {
        error_ = QStringLiteral("cannot start %1: %2").arg(serverBinary(), proc_->errorString());
        proc_.reset();
        dropPgDatabase();
        return false;
    }

    static const QRegularExpression listening(QStringLiteral("^listening on [^:]+:(\\d+)"));
    static const QRegularExpression demoRe(QStringLiteral("^demo operador (\\S+) senha (\\S+)"));
    QByteArray pending;
    QDeadlineTimer deadline(options_.startTimeoutMs);
    while (port_ == 0) {
        if (!proc_->canReadLine() &&
            !proc_->waitForReadyRead(int(qMax<qint64>(1, deadline.remainingTime())))) {
            readLog();
            if (proc_->state() == QProcess::NotRunning)
                error_ = QStringLiteral("af-server ended before listening (exit %1): %2")
                             .arg(proc_->exitCode())
                             .arg(QString::fromUtf8(stderr_));
            else if (deadline.hasExpired())
                error_ = QStringLiteral("af-server did not print its listening line in time: %1")
                             .arg(QString::fromUtf8(stderr_));
            else
                continue;
            // Comes after the message is built, because stop destroys proc_, whose exit code the
            // message uses. It leaves error_ intact, but also drops an owned database, even when
            // the failed launch came from restart.
            stop();
            return false;
        }
        while (proc_->canReadLine()) {
            const QString line = QString::fromUtf8(proc_->readLine()).trimmed();
            if (line.startsWith(QStringLiteral("demo "))) {
                demoLines_ << line;
                const auto m = demoRe.match(line);
                if (m.hasMatch()) demoPasswords_.insert(m.captured(1), m.captured(2));
            }
            const auto m = listening.match(line);
            if (m.hasMatch()) port_ = quint16(m.captured(1).toUInt());
        }
        readLog();
    }
    return true;
}

// Can be called repeatedly. The child must be gone before its database and directory are removed,
// and the log is read before the directory holding it disappears. error_, stderr_ and the demo
// data survive for later inspection.
void AfServerProcess::stop() {
    if (proc_) {
        if (proc_->state() != QProcess::NotRunning) {
            // Asks for an orderly exit first and forces it only after five seconds.
            proc_->terminate();
            if (!proc_->waitForFinished(5000)) {
                proc_->kill();
                proc_->waitForFinished(5000);
            }
        }
        readLog();
        proc_.reset();
    }
    dropPgDatabase();
    dir_.reset();
    logFile_.clear();
    sqliteFile_.clear();
    pgConnInfo_.clear();
    port_ = 0;
}

qint64 AfServerProcess::pid() const {
    return proc_ ? proc_->processId() : 0;
}

QString AfServerProcess::demoPassword(const QString& operador) const {
    return demoPasswords_.value(operador);
}

void AfServerProcess::readLog() {
    if (logFile_.isEmpty()) return;
    QFile f(logFile_);
    // Replaces the whole text instead of adding to it. The file is opened for appending by launch,
    // so after a restart it covers both runs.
    if (f.open(QIODevice::ReadOnly)) stderr_ = f.readAll();
}

QString AfServerProcess::serverLog() {
    if (proc_) {
        // Let a line the server is writing now reach the file.
        QThread::msleep(20);
        readLog();
    }
    return QString::fromUtf8(stderr_);
}

HttpReply AfServerProcess::post(const QString& path, const QByteArray& body,
                                const QByteArray& contentType, const QString& token,
                                int timeoutMs) const {
    return request("POST", path, body, contentType, token, timeoutMs);
}

HttpReply AfServerProcess::request(const QByteArray& verb, const QString& path,
                                   const QByteArray& body, const QByteArray& contentType,
                                   const QString& token, int timeoutMs,
                                   const QList<QPair<QByteArray, QByteArray>>& headers) const {
    ensureApplication();
    HttpReply out;
    QNetworkAccessManager nam;
    QNetworkRequest req(QUrl(baseUrl() + path));
    if (!contentType.isEmpty()) req.setHeader(QNetworkRequest::ContentTypeHeader, contentType);
    if (!token.isEmpty()) req.setRawHeader("Authorization", "Bearer " + token.toUtf8());
    // Set last, so a caller's header replaces an earlier one of the same name, including
    // Authorization.
    for (const auto& [name, value] : headers) req.setRawHeader(name, value);
    req.setAttribute(QNetworkRequest::Http2AllowedAttribute, false);
    QNetworkReply* reply = nam.sendCustomRequest(req, verb, body);
    QEventLoop loop;
    QTimer timer;
    timer.setSingleShot(true);
    QObject::connect(&timer, &QTimer::timeout, &loop, &QEventLoop::quit);
    QObject::connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
    timer.start(timeoutMs);
    // Blocks the caller while still processing events, until the reply finishes or the timer
    // fires, whichever comes first.
    if (!reply->isFinished()) loop.exec();
    if (!reply->isFinished()) {
        reply->abort();
        out.error = QStringLiteral("timeout after %1 ms").arg(timeoutMs);
    } else {
        out.status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
        out.contentType = reply->header(QNetworkRequest::ContentTypeHeader).toByteArray();
        out.body = reply->readAll();
        // An HTTP error such as 401 still carries a status and body, so error stays empty for it.
        // Only a request that got no HTTP status reports a transport error.
        if (out.status == 0) out.error = reply->errorString();
    }
    reply->deleteLater();
    return out;
}

// Returns the session token, or an empty string unless the status is 200 and "ok" is true. A body
// that is not JSON parses to an empty object and so counts as failure.
QString AfServerProcess::login(const QString& operador, const QString& senha, const QString& filial,
                               QString* message) const {
    QJsonObject o{{QStringLiteral("operador"), operador},
                  {QStringLiteral("senha"), senha},
                  {QStringLiteral("filial"), filial}};
    const HttpReply r =
        post(QStringLiteral("/login"), QJsonDocument(o).toJson(QJsonDocument::Compact));
    const QJsonObject reply = QJsonDocument::fromJson(r.body).object();
    if (message)
        *message = r.error.isEmpty() ? reply.value(QStringLiteral("message")).toString() : r.error;
    if (r.status != 200 || !reply.value(QStringLiteral("ok")).toBool()) return {};
    return reply.value(QStringLiteral("token")).toString();
}

}  // namespace af::test
