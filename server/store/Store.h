#pragma once
// The server's database: one connection (SQLite file or PostgreSQL), parameterised
// statements only, and a transaction guard that rolls back unless committed.

#include <QDateTime>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QString>
#include <QVariant>
#include <QVariantList>

#include <memory>
#include <stdexcept>

namespace af::store {

enum class Dialect { Sqlite, Postgres };

// A database failure; the message is for the log, never for the client.
class StoreError : public std::runtime_error {
public:
    explicit StoreError(const QString& message) : std::runtime_error(message.toStdString()) {}
};

class Store {
public:
    ~Store();
    Store(const Store&) = delete;
    Store& operator=(const Store&) = delete;

    // Opens (creating when missing) a SQLite file with WAL and foreign keys on.
    static std::unique_ptr<Store> openSqlite(const QString& file);
    // Opens PostgreSQL from "host=.. port=.. dbname=.. user=.. password=..".
    static std::unique_ptr<Store> openPostgres(const QString& connInfo);

    Dialect dialect() const { return dialect_; }
    QSqlDatabase& db() { return db_; }

    // Runs one statement with positional parameters ("?"); throws StoreError on failure.
    QSqlQuery exec(const QString& sql, const QVariantList& params = {});
    // The first column of the first row, or a null QVariant when there is no row.
    QVariant scalar(const QString& sql, const QVariantList& params = {});

    // A date-time as a parameter: ISO text "yyyy-MM-dd HH:mm:ss" on SQLite, a timestamp on
    // PostgreSQL, so comparisons order the same on both.
    QVariant dateParam(const QDateTime& dt) const;
    // A date-time column value read back (text on SQLite) as a local QDateTime.
    static QDateTime dateValue(const QVariant& v);

    void begin();
    void commit();
    void rollback();

private:
    Store(Dialect dialect, const QString& connectionName);
    Dialect dialect_;
    QString connectionName_;
    QSqlDatabase db_;
};

// Rolls the transaction back on destruction unless commit() was called.
class Transaction {
public:
    explicit Transaction(Store& store);
    ~Transaction();
    Transaction(const Transaction&) = delete;
    Transaction& operator=(const Transaction&) = delete;
    void commit();

private:
    Store& store_;
    bool done_ = false;
};

}  // namespace af::store
