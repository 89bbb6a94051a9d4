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
    explicit StoreError(const QString& message, bool busy = false)
        : std::runtime_error(message.toStdString()), busy_(busy) {}
    // The statement lost a race for a lock and changed nothing; the transaction may be run again.
    bool busy() const { return busy_; }

  private:
    bool busy_ = false;
};

class Store {
  public:
    ~Store();
    Store(const Store&) = delete;
    Store& operator=(const Store&) = delete;

    // Opens (creating when missing, owner-only) a SQLite file with WAL and foreign keys on,
    // and attaches its secrets file (password hashes, sessions, log-in attempts) as schema
    // "secret": a second file that the client's read-only connection never opens. Throws
    // when either file cannot be written.
    static std::unique_ptr<Store> openSqlite(const QString& file);
    // The secrets file that goes with a SQLite database file.
    static QString secretsFileOf(const QString& file);
    // Opens PostgreSQL from "host=.. port=.. dbname=.. user=.." or from a URL
    // "postgresql://user@host:port/dbname". A password in the text is refused: it comes from
    // PGPASSWORD, PGPASSFILE / ~/.pgpass or a service file (PGSERVICE), as libpq reads them.
    static std::unique_ptr<Store> openPostgres(const QString& connInfo);

    // The prefix of the tables that hold secrets: "secret." on SQLite, empty on PostgreSQL
    // (a role without rights on them keeps the client away there).
    QString secretSchema() const {
        return dialect_ == Dialect::Sqlite ? QStringLiteral("secret.") : QString();
    }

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

    // `write`: the transaction will write; on SQLite it takes the write lock at once so it
    // cannot fail half-way on a lock another connection took after it began reading.
    void begin(bool write = false);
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
    enum Mode { Read, Write };
    explicit Transaction(Store& store, Mode mode = Read);
    ~Transaction();
    Transaction(const Transaction&) = delete;
    Transaction& operator=(const Transaction&) = delete;
    void commit();

  private:
    Store& store_;
    bool done_ = false;
};

}  // namespace af::store
