#pragma once
// The client's read-only database connection for direct SQL, from the workstation settings:
//   "database/driver"   "QSQLITE" (default) or "QPSQL"
//   "database/file"     SQLite file, opened read-only
//   "database/host", "database/port", "database/name", "database/user", "database/password"
//                       PostgreSQL, under a read-only role; the session is also set read-only.
// One connection per thread, reopened when the settings change.

#include <QSqlDatabase>
#include <QString>
#include <QVariant>

#include <functional>

namespace af {

// What direct SQL takes from its surroundings: the workstation settings and a way to show a
// failure. The framework hands its own when a host installs itself.
struct SqlEnvironment {
    std::function<QVariant(const QString& key, const QVariant& def)> setting;  // none: `def`
    std::function<void(const QString& message)> showError;  // none: nothing is shown
};
void setSqlEnvironment(SqlEnvironment env);
const SqlEnvironment& sqlEnvironment();

struct ClientDatabaseConfig {
    QString driver = QStringLiteral("QSQLITE");
    QString file;
    QString host;
    int port = 0;
    QString name;
    QString user;
    QString password;

    // From the environment's settings.
    static ClientDatabaseConfig fromSettings();
    friend bool operator==(const ClientDatabaseConfig&, const ClientDatabaseConfig&) = default;
};

// The open connection of this thread; false with *error (the driver's text) on failure.
bool clientDatabase(QSqlDatabase* db, QString* error);

// Registers NVLSTR(a, b) (b when a is NULL or '', else a) on an open SQLite connection.
// false when the connection is not SQLite or the function could not be created.
bool registerSqliteNvlStr(const QSqlDatabase& db);

}  // namespace af
