#pragma once
// The server's database: one connection (SQLite file or PostgreSQL), parameterised
// statements only, and a transaction guard that rolls back unless committed.

#include <QDateTime>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QString>
#include <QVariant>
#include <QVariantList>

#include <QSqlRecord>

#include <memory>
#include <stdexcept>
#include <unordered_map>
#include <vector>

struct sqlite3;
struct sqlite3_stmt;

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

class Store;

// What one statement returned: its rows, or what it changed. It runs on the connection's
// prepared statement for that text, which goes back to the connection's cache (reset) when
// this is gone, so each call of a method does not prepare it again. Keep it only while
// reading it, and never past its Store.
class Rows {
  public:
    Rows(Rows&& other) noexcept;
    Rows& operator=(Rows&& other) noexcept;
    Rows(const Rows&) = delete;
    Rows& operator=(const Rows&) = delete;
    ~Rows();

    bool next() { return query_->next(); }
    QVariant value(int column) const { return query_->value(column); }
    QVariant value(const QString& column) const { return query_->value(column); }
    int numRowsAffected() const { return query_->numRowsAffected(); }
    QSqlRecord record() const { return query_->record(); }
    // For readers shared with the client that take a query (reports).
    QSqlQuery& query() { return *query_; }
    // Done before the end of the scope: the statement goes back now.
    void finish() { release(); }

  private:
    friend class Store;
    Rows(Store* store, QString sql, std::unique_ptr<QSqlQuery> query, int schema)
        : store_(store), sql_(std::move(sql)), query_(std::move(query)), schema_(schema) {}
    void release();
    Store* store_ = nullptr;  // null: not kept for reuse
    QString sql_;
    std::unique_ptr<QSqlQuery> query_;
    int schema_ = -1;  // the store's checked schema version when it ran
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
    Rows exec(const QString& sql, const QVariantList& params = {});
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
    friend class Rows;
    Store(Dialect dialect, const QString& connectionName);
    // A prepared statement back from a Rows, kept for the next exec of the same text.
    void keep(const QString& sql, std::unique_ptr<QSqlQuery> query, int schema);
    void dropKept();
    // After CREATE, ALTER or DROP on this connection.
    void schemaChangedHere();
    // SQLite: runs one of the transaction statements prepared once at open.
    void step(sqlite3_stmt* statement, const char* what);
    // Whether a kept statement may run now: on SQLite only inside a transaction, whose
    // snapshot's schema version is read once and drops every kept statement when it
    // changed; on PostgreSQL always.
    bool keptUsable();
    Dialect dialect_;
    QString connectionName_;
    QSqlDatabase db_;
    // SQLite: the connection's handle and its transaction statements, which every call
    // runs and would otherwise prepare each time.
    sqlite3* sqlite_ = nullptr;
    sqlite3_stmt* begin_ = nullptr;
    sqlite3_stmt* beginWrite_ = nullptr;
    sqlite3_stmt* commit_ = nullptr;
    sqlite3_stmt* rollback_ = nullptr;
    sqlite3_stmt* schemaVersion_ = nullptr;
    // SQLite: the schema version the kept statements were checked against, and whether the
    // current transaction checked it (a kept statement whose table changed since must not
    // run: the driver does not survive the changed columns).
    int keptSchema_ = -1;
    bool schemaChecked_ = false;
    // Prepared statements not in use, by text; a text in use twice at once has two. At most
    // kKeptStatements in all (texts built with a varying number of parameters would
    // otherwise pile up): when full, all are dropped and the hot ones come back soon.
    static constexpr int kKeptStatements = 64;
    static constexpr std::size_t kCopiesPerText = 4;
    std::unordered_map<QString, std::vector<std::unique_ptr<QSqlQuery>>> kept_;
    int keptCount_ = 0;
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
