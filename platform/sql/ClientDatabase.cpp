/*
 * Gives each thread its own read-only database connection, built from settings that the host
 * supplies through the environment. clientDatabase compares the current settings with those the
 * thread's connection was opened with, and reuses it or closes it and opens another. New
 * connections are prepared before they are handed out: SQLite gets the NVLSTR function, PostgreSQL
 * a read-only session. The environment is shared by the whole process, while the connection record
 * belongs to one thread.
 */
#include "platform/sql/ClientDatabase.h"

#include <QSqlDriver>
#include <QSqlError>
#include <QSqlQuery>
#include <QThread>

#include <sqlite3.h>

namespace af {

namespace {

void nvlStr(sqlite3_context* ctx, int /*argc*/, sqlite3_value** argv) {
    sqlite3_value* a = argv[0];
    // Only a NULL or a text of no length is replaced; the number 0 is kept.
    const bool empty = sqlite3_value_type(a) == SQLITE_NULL ||
                       (sqlite3_value_type(a) == SQLITE_TEXT && sqlite3_value_bytes(a) == 0);
    sqlite3_result_value(ctx, empty ? argv[1] : a);
}

struct ThreadConnection {
    QString name;
    ClientDatabaseConfig config;
};

// Qt allows a connection to be used only from the thread that created it, hence one record per
// thread.
thread_local ThreadConnection t_connection;

SqlEnvironment& environment() {
    static SqlEnvironment env;
    return env;
}

QVariant setting(const QString& key, const QVariant& def = {}) {
    const SqlEnvironment& env = environment();
    return env.setting ? env.setting(key, def) : def;
}

QString connectionNameForThread() {
    // Connection names are global to the process, so the thread id in hexadecimal keeps them
    // apart.
    return QStringLiteral("af-client-readonly-%1").arg(quintptr(QThread::currentThreadId()), 0, 16);
}

// On failure the name stays registered with Qt, and the caller removes it once the local handle
// here is gone.
bool openWith(const ClientDatabaseConfig& c, const QString& name, QString* error) {
    QSqlDatabase db = QSqlDatabase::addDatabase(c.driver, name);
    if (!db.isValid()) {
        *error = QStringLiteral("driver %1 indisponível").arg(c.driver);
        return false;
    }
    if (c.driver == u"QSQLITE") {
        // SQLite takes an empty name as a temporary database, so a missing setting is reported
        // instead.
        if (c.file.isEmpty()) {
            *error = QStringLiteral("arquivo do banco de dados não configurado");
            return false;
        }
        db.setDatabaseName(c.file);
        // Options count only if set before open. A locked file is waited for up to 5000 ms.
        db.setConnectOptions(QStringLiteral("QSQLITE_OPEN_READONLY;QSQLITE_BUSY_TIMEOUT=5000"));
    } else {
        db.setHostName(c.host);
        // With port 0 the driver's default port applies.
        if (c.port > 0) db.setPort(c.port);
        db.setDatabaseName(c.name);
        db.setUserName(c.user);
        db.setPassword(c.password);
    }
    if (!db.open()) {
        *error = db.lastError().text();
        return false;
    }
    if (c.driver == u"QSQLITE") {
        // The function belongs to the connection, not to the file, so each new connection needs
        // it.
        if (!registerSqliteNvlStr(db)) {
            *error = QStringLiteral("não foi possível registrar a função NVLSTR");
            db.close();
            return false;
        }
    } else if (c.driver == u"QPSQL") {
        // The role should already be read-only; the session is made so as well.
        QSqlQuery q(db);
        if (!q.exec(QStringLiteral("SET SESSION CHARACTERISTICS AS TRANSACTION READ ONLY"))) {
            *error = q.lastError().text();
            db.close();
            return false;
        }
    }
    return true;
}

}  // namespace

void setSqlEnvironment(SqlEnvironment env) {
    environment() = std::move(env);
}

const SqlEnvironment& sqlEnvironment() {
    return environment();
}

ClientDatabaseConfig ClientDatabaseConfig::fromSettings() {
    ClientDatabaseConfig c;
    c.driver = setting(QStringLiteral("database/driver"), QStringLiteral("QSQLITE")).toString();
    // A setting that is present but empty also means the default driver.
    if (c.driver.isEmpty()) c.driver = QStringLiteral("QSQLITE");
    c.file = setting(QStringLiteral("database/file")).toString();
    c.host = setting(QStringLiteral("database/host")).toString();
    c.port = setting(QStringLiteral("database/port"), 0).toInt();
    c.name = setting(QStringLiteral("database/name")).toString();
    c.user = setting(QStringLiteral("database/user")).toString();
    c.password = setting(QStringLiteral("database/password")).toString();
    return c;
}

bool registerSqliteNvlStr(const QSqlDatabase& db) {
    const QVariant handle = db.driver() ? db.driver()->handle() : QVariant();
    // The type name is checked before the cast, because other drivers return handles of other
    // types. The variant holds the pointer itself, hence the extra dereference below.
    if (!handle.isValid() || qstrcmp(handle.typeName(), "sqlite3*") != 0) return false;
    sqlite3* h = *static_cast<sqlite3* const*>(handle.constData());
    if (!h) return false;
    return sqlite3_create_function_v2(h, "NVLSTR", 2, SQLITE_UTF8 | SQLITE_DETERMINISTIC, nullptr,
                                      &nvlStr, nullptr, nullptr, nullptr) == SQLITE_OK;
}

bool clientDatabase(QSqlDatabase* db, QString* error) {
    const ClientDatabaseConfig config = ClientDatabaseConfig::fromSettings();
    if (!t_connection.name.isEmpty()) {
        // The handle is fetched without opening it, so a connection that was closed meanwhile
        // falls through to a full reopen.
        if (t_connection.config == config) {
            *db = QSqlDatabase::database(t_connection.name, false);
            if (db->isOpen()) return true;
        }
        *db = QSqlDatabase();
        {
            // The block ends this handle's life before removeDatabase, which must not run while
            // handles to the connection exist; the caller's handle was reset for the same reason.
            QSqlDatabase old = QSqlDatabase::database(t_connection.name, false);
            old.close();
        }
        QSqlDatabase::removeDatabase(t_connection.name);
        t_connection = {};
    }
    const QString name = connectionNameForThread();
    if (!openWith(config, name, error)) {
        QSqlDatabase::removeDatabase(name);
        return false;
    }
    // Recorded only after success, so the call after a failure starts afresh.
    t_connection = {name, config};
    *db = QSqlDatabase::database(name, false);
    return true;
}

}  // namespace af
