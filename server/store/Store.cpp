#include "server/store/Store.h"

#include "platform/sql/ClientDatabase.h"

#include <QSqlError>
#include <QStringList>

namespace af::store {

namespace {
int connectionCounter = 0;

QString newConnectionName() { return QStringLiteral("af-server-%1").arg(++connectionCounter); }
}  // namespace

Store::Store(Dialect dialect, const QString& connectionName)
    : dialect_(dialect), connectionName_(connectionName)
{
}

Store::~Store()
{
    db_.close();
    db_ = QSqlDatabase();
    QSqlDatabase::removeDatabase(connectionName_);
}

std::unique_ptr<Store> Store::openSqlite(const QString& file)
{
    std::unique_ptr<Store> s(new Store(Dialect::Sqlite, newConnectionName()));
    s->db_ = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), s->connectionName_);
    s->db_.setDatabaseName(file);
    s->db_.setConnectOptions(QStringLiteral("QSQLITE_BUSY_TIMEOUT=5000"));
    if (!s->db_.open()) throw StoreError(QStringLiteral("cannot open %1: %2").arg(file, s->db_.lastError().text()));
    // NVLSTR as the client's connections have it: one definition for both sides.
    if (!af::registerSqliteNvlStr(s->db_)) throw StoreError(QStringLiteral("cannot register the SQLite functions"));
    s->exec(QStringLiteral("PRAGMA journal_mode=WAL"));
    s->exec(QStringLiteral("PRAGMA foreign_keys=ON"));
    s->exec(QStringLiteral("PRAGMA synchronous=NORMAL"));
    return s;
}

std::unique_ptr<Store> Store::openPostgres(const QString& connInfo)
{
    std::unique_ptr<Store> s(new Store(Dialect::Postgres, newConnectionName()));
    s->db_ = QSqlDatabase::addDatabase(QStringLiteral("QPSQL"), s->connectionName_);
    const QStringList parts = connInfo.split(QLatin1Char(' '), Qt::SkipEmptyParts);
    for (const QString& part : parts) {
        const qsizetype eq = part.indexOf(QLatin1Char('='));
        if (eq <= 0) throw StoreError(QStringLiteral("bad --pg item: %1").arg(part.left(eq > 0 ? eq : part.size())));
        const QString key = part.left(eq);
        const QString value = part.mid(eq + 1);
        if (key == QLatin1String("host")) s->db_.setHostName(value);
        else if (key == QLatin1String("port")) s->db_.setPort(value.toInt());
        else if (key == QLatin1String("dbname")) s->db_.setDatabaseName(value);
        else if (key == QLatin1String("user")) s->db_.setUserName(value);
        else if (key == QLatin1String("password")) s->db_.setPassword(value);
        else throw StoreError(QStringLiteral("unknown --pg key: %1").arg(key));
    }
    if (!s->db_.open()) throw StoreError(QStringLiteral("cannot open PostgreSQL: %1").arg(s->db_.lastError().text()));
    s->exec(QStringLiteral("SET client_min_messages TO WARNING"));
    return s;
}

QSqlQuery Store::exec(const QString& sql, const QVariantList& params)
{
    QSqlQuery q(db_);
    q.setForwardOnly(true);
    // PostgreSQL cannot prepare DDL and SET; statements without parameters run directly.
    if (params.isEmpty()) {
        if (!q.exec(sql)) throw StoreError(QStringLiteral("statement failed: %1 [%2]").arg(q.lastError().text(), sql));
        return q;
    }
    if (!q.prepare(sql)) throw StoreError(QStringLiteral("prepare failed: %1 [%2]").arg(q.lastError().text(), sql));
    for (const QVariant& p : params) q.addBindValue(p);
    if (!q.exec()) throw StoreError(QStringLiteral("statement failed: %1 [%2]").arg(q.lastError().text(), sql));
    return q;
}

QVariant Store::scalar(const QString& sql, const QVariantList& params)
{
    QSqlQuery q = exec(sql, params);
    return q.next() ? q.value(0) : QVariant();
}

QVariant Store::dateParam(const QDateTime& dt) const
{
    if (!dt.isValid()) return QVariant(QMetaType(QMetaType::QString));
    if (dialect_ == Dialect::Sqlite) return dt.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
    return dt;
}

QDateTime Store::dateValue(const QVariant& v)
{
    if (v.isNull()) return {};
    if (v.metaType().id() == QMetaType::QDateTime) return v.toDateTime();
    QString t = v.toString();
    t.replace(QLatin1Char(' '), QLatin1Char('T'));
    return QDateTime::fromString(t.left(19), Qt::ISODate);
}

void Store::begin()
{
    if (!db_.transaction()) throw StoreError(QStringLiteral("begin failed: %1").arg(db_.lastError().text()));
}

void Store::commit()
{
    if (!db_.commit()) throw StoreError(QStringLiteral("commit failed: %1").arg(db_.lastError().text()));
}

void Store::rollback() { db_.rollback(); }

Transaction::Transaction(Store& store) : store_(store) { store_.begin(); }

Transaction::~Transaction()
{
    if (!done_) store_.rollback();
}

void Transaction::commit()
{
    store_.commit();
    done_ = true;
}

}  // namespace af::store
