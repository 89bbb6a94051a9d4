#include "server/store/Store.h"

#include "platform/sql/ClientDatabase.h"

#include <QFile>

#include <QFileInfo>
#include <QSqlDriver>
#include <QSqlError>
#include <QStringList>
#include <QUrl>
#include <QUrlQuery>

#include <sqlite3.h>

#include <fcntl.h>
#include <unistd.h>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <utility>

namespace af::store {

namespace {
std::atomic<int> connectionCounter{0};

// One connection per worker thread: the names must differ across threads.
QString newConnectionName() {
    return QStringLiteral("af-server-%1").arg(connectionCounter.fetch_add(1) + 1);
}

// Creates the file owner-only when it is missing, and checks that it can be written:
// a server that cannot write its database must not start and then fail every call. An
// existing file is never opened here: closing a descriptor of a file SQLite has open in
// this process would drop SQLite's locks on it.
void ensureWritableFile(const QString& file) {
    const QByteArray path = QFile::encodeName(file);
    if (::access(path.constData(), F_OK) != 0) {
        const int fd = ::open(path.constData(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
        if (fd >= 0) {
            ::close(fd);
            return;
        }
        // EEXIST means that someone else created the file after the access check; it is then
        // treated like any existing file.
        if (errno != EEXIST)
            throw StoreError(QStringLiteral("cannot write %1: %2")
                                 .arg(file, QString::fromLocal8Bit(std::strerror(errno))));
    }
    if (::access(path.constData(), R_OK | W_OK) != 0)
        throw StoreError(QStringLiteral("cannot write %1: %2")
                             .arg(file, QString::fromLocal8Bit(std::strerror(errno))));
}

bool isBusy(const QSqlError& e) {
    // The codes are compared as text because SQLSTATE values can hold letters. 517 is an extended
    // form of 5: 5 + 2 * 256.
    const QString code = e.nativeErrorCode();
    // SQLite: SQLITE_BUSY (5, 517 busy snapshot), SQLITE_LOCKED (6); PostgreSQL: serialization
    // failure and deadlock.
    return code == QLatin1String("5") || code == QLatin1String("517") ||
           code == QLatin1String("6") || code == QLatin1String("40001") ||
           code == QLatin1String("40P01");
}

sqlite3* sqliteHandle(QSqlDatabase& db) {
    const QVariant h = db.driver()->handle();
    if (!h.isValid() || qstrcmp(h.typeName(), "sqlite3*") != 0) return nullptr;
    return *static_cast<sqlite3* const*>(h.data());
}

bool sqliteReadOnly(sqlite3* handle, const char* schema) {
    return handle && sqlite3_db_readonly(handle, schema) == 1;
}

// CREATE, ALTER or DROP: a statement after which prepared statements may no longer fit.
bool changesSchema(const QString& sql) {
    const QStringView head = QStringView(sql).trimmed().left(6);
    return head.startsWith(u"CREATE", Qt::CaseInsensitive) ||
           head.startsWith(u"ALTER", Qt::CaseInsensitive) ||
           head.startsWith(u"DROP", Qt::CaseInsensitive);
}

// SQLITE_BUSY and SQLITE_LOCKED with their extended codes.
bool isBusyCode(int code) {
    return (code & 0xff) == SQLITE_BUSY || (code & 0xff) == SQLITE_LOCKED;
}
}  // namespace

QString Store::secretsFileOf(const QString& file) {
    return file + QStringLiteral(".secrets");
}

Store::Store(Dialect dialect, const QString& connectionName)
    : dialect_(dialect), connectionName_(connectionName) {}

Rows::Rows(Rows&& other) noexcept
    : store_(std::exchange(other.store_, nullptr)),
      sql_(std::move(other.sql_)),
      query_(std::move(other.query_)),
      schema_(other.schema_) {}

Rows& Rows::operator=(Rows&& other) noexcept {
    if (this != &other) {
        release();
        store_ = std::exchange(other.store_, nullptr);
        sql_ = std::move(other.sql_);
        query_ = std::move(other.query_);
        schema_ = other.schema_;
    }
    return *this;
}

Rows::~Rows() {
    release();
}

void Rows::release() {
    if (!query_) return;
    // Reset now: a statement left half-read holds its read lock until reset.
    query_->finish();
    if (store_) store_->keep(sql_, std::move(query_), schema_);
    query_.reset();
    store_ = nullptr;
}

void Store::keep(const QString& sql, std::unique_ptr<QSqlQuery> query, int schema) {
    // Run across a change of the schema the others were checked against: not kept.
    if (schema != keptSchema_) return;
    if (keptCount_ >= kKeptStatements) dropKept();
    std::vector<std::unique_ptr<QSqlQuery>>& same = kept_[sql];
    // Statements run outside transactions are prepared afresh each time: a few copies of a
    // text are enough for the uses at once, more would only crowd the others out.
    if (same.size() >= kCopiesPerText) return;
    same.push_back(std::move(query));
    ++keptCount_;
}

void Store::dropKept() {
    kept_.clear();
    keptCount_ = 0;
}

Store::~Store() {
    kept_.clear();
    // Finalized before the driver closes the handle, which it refuses while any is left.
    for (sqlite3_stmt* st : {begin_, beginWrite_, commit_, rollback_, schemaVersion_})
        sqlite3_finalize(st);
    db_.close();
    db_ = QSqlDatabase();
    QSqlDatabase::removeDatabase(connectionName_);
}

std::unique_ptr<Store> Store::openSqlite(const QString& file) {
    ensureWritableFile(file);
    const QString secrets = secretsFileOf(file);
    ensureWritableFile(secrets);
    std::unique_ptr<Store> s(new Store(Dialect::Sqlite, newConnectionName()));
    s->db_ = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), s->connectionName_);
    s->db_.setDatabaseName(file);
    s->db_.setConnectOptions(QStringLiteral("QSQLITE_BUSY_TIMEOUT=5000"));
    if (!s->db_.open())
        throw StoreError(QStringLiteral("cannot open %1: %2").arg(file, s->db_.lastError().text()));
    s->exec(QStringLiteral("ATTACH DATABASE ? AS secret"), {secrets});
    s->sqlite_ = sqliteHandle(s->db_);
    if (!s->sqlite_) throw StoreError(QStringLiteral("cannot open %1: no SQLite handle").arg(file));
    if (sqliteReadOnly(s->sqlite_, "main") || sqliteReadOnly(s->sqlite_, "secret"))
        throw StoreError(QStringLiteral("%1 is read-only").arg(file));
    // NVLSTR as the client's connections have it: one definition for both sides.
    if (!af::registerSqliteNvlStr(s->db_))
        throw StoreError(QStringLiteral("cannot register the SQLite functions"));
    s->exec(QStringLiteral("PRAGMA journal_mode=WAL"));
    s->exec(QStringLiteral("PRAGMA secret.journal_mode=WAL"));
    s->exec(QStringLiteral("PRAGMA foreign_keys=ON"));
    s->exec(QStringLiteral("PRAGMA synchronous=NORMAL"));
    // Each worker has its own connection and page cache, which a write by another one
    // invalidates: mapped reads make refilling it cheap.
    s->exec(QStringLiteral("PRAGMA mmap_size=268435456"));
    const std::pair<sqlite3_stmt**, const char*> statements[] = {
        {&s->begin_, "BEGIN"},
        {&s->beginWrite_, "BEGIN IMMEDIATE"},
        {&s->commit_, "COMMIT"},
        {&s->rollback_, "ROLLBACK"},
        {&s->schemaVersion_, "PRAGMA schema_version"}};
    for (const auto& [statement, sql] : statements)
        if (sqlite3_prepare_v3(s->sqlite_, sql, -1, SQLITE_PREPARE_PERSISTENT, statement,
                               nullptr) != SQLITE_OK)
            throw StoreError(
                QStringLiteral("cannot prepare %1: %2")
                    .arg(QLatin1String(sql), QString::fromUtf8(sqlite3_errmsg(s->sqlite_))));
    return s;
}

std::unique_ptr<Store> Store::openPostgres(const QString& connInfo) {
    std::unique_ptr<Store> s(new Store(Dialect::Postgres, newConnectionName()));
    s->db_ = QSqlDatabase::addDatabase(QStringLiteral("QPSQL"), s->connectionName_);
    QStringList options;
    auto set = [&](const QString& key, const QString& value) {
        if (key == QLatin1String("host"))
            s->db_.setHostName(value);
        else if (key == QLatin1String("port"))
            s->db_.setPort(value.toInt());
        else if (key == QLatin1String("dbname"))
            s->db_.setDatabaseName(value);
        else if (key == QLatin1String("user"))
            s->db_.setUserName(value);
        else if (key == QLatin1String("service") || key == QLatin1String("sslmode") ||
                 key == QLatin1String("sslrootcert") || key == QLatin1String("application_name"))
            options << key + QLatin1Char('=') + value;
        else if (key == QLatin1String("password"))
            throw StoreError(QStringLiteral(
                "a password is not taken in --pg (it would show in the process list): "
                "use PGPASSWORD, ~/.pgpass (PGPASSFILE) or a service file (PGSERVICE)"));
        else
            throw StoreError(QStringLiteral("unknown --pg key: %1").arg(key.left(40)));
    };
    if (connInfo.startsWith(QLatin1String("postgresql://")) ||
        connInfo.startsWith(QLatin1String("postgres://"))) {
        const QUrl url(connInfo, QUrl::StrictMode);
        if (!url.isValid()) throw StoreError(QStringLiteral("bad --pg URL"));
        // The empty value is enough: set throws on the key alone, and the password stays out of
        // the message.
        if (!url.password().isEmpty()) set(QStringLiteral("password"), QString());
        if (!url.host().isEmpty()) set(QStringLiteral("host"), url.host());
        if (url.port() > 0) set(QStringLiteral("port"), QString::number(url.port()));
        if (!url.userName().isEmpty()) set(QStringLiteral("user"), url.userName());
        const QString db = url.path().mid(1);
        if (!db.isEmpty()) set(QStringLiteral("dbname"), db);
        // Query items go through the same checks as the rest, so a password key is refused here
        // too, and a dbname item replaces the name taken from the path.
        for (const auto& [k, v] : QUrlQuery(url).queryItems(QUrl::FullyDecoded)) set(k, v);
    } else {
        // Splitting on spaces knows no quoting, so a value cannot contain a space. Only the first
        // '=' of an item separates: "a=b=c" has the value "b=c".
        const QStringList parts = connInfo.split(QLatin1Char(' '), Qt::SkipEmptyParts);
        for (const QString& part : parts) {
            const qsizetype eq = part.indexOf(QLatin1Char('='));
            if (eq <= 0)
                throw StoreError(
                    QStringLiteral("bad --pg item: %1").arg(part.left(eq > 0 ? eq : 40)));
            set(part.left(eq), part.mid(eq + 1));
        }
    }
    if (!options.isEmpty()) s->db_.setConnectOptions(options.join(QLatin1Char(';')));
    if (!s->db_.open())
        throw StoreError(
            QStringLiteral("cannot open PostgreSQL: %1").arg(s->db_.lastError().text()));
    s->exec(QStringLiteral("SET client_min_messages TO WARNING"));
    return s;
}

Rows Store::exec(const QString& sql, const QVariantList& params) {
    // PostgreSQL cannot prepare DDL and SET: there, statements without parameters run
    // directly and are not kept. On SQLite every statement is prepared and kept.
    if (params.isEmpty() && dialect_ == Dialect::Postgres) {
        auto q = std::make_unique<QSqlQuery>(db_);
        q->setForwardOnly(true);
        if (!q->exec(sql))
            throw StoreError(QStringLiteral("statement failed: %1 [%2]")
                                 .arg(q->lastError().text(), sql.left(200)),
                             isBusy(q->lastError()));
        if (changesSchema(sql)) schemaChangedHere();
        return Rows(nullptr, sql, std::move(q), keptSchema_);
    }
    std::unique_ptr<QSqlQuery> q;
    bool reused = false;
    // Checked before the lookup: the check may drop every kept statement.
    if (const auto it = keptUsable() ? kept_.find(sql) : kept_.end();
        it != kept_.end() && !it->second.empty()) {
        q = std::move(it->second.back());
        it->second.pop_back();
        --keptCount_;
        // A kept statement holds the values of its last use: with fewer now, the rest would
        // be taken silently instead of refused as a count mismatch.
        if (q->boundValues().size() != params.size()) q.reset();
        reused = bool(q);
    }
    if (!q) {
        q = std::make_unique<QSqlQuery>(db_);
        q->setForwardOnly(true);
        if (!q->prepare(sql))
            throw StoreError(
                QStringLiteral("prepare failed: %1 [%2]").arg(q->lastError().text(), sql.left(200)),
                isBusy(q->lastError()));
    }
    for (int i = 0; i < int(params.size()); ++i) q->bindValue(i, params.at(i));
    // A failed statement is not kept: its next use prepares it afresh. A kept one that
    // PostgreSQL refuses because a table changed since it was prepared ("cached plan must
    // not change result type") is as good as a lost race: the call may run again.
    if (!q->exec())
        throw StoreError(
            QStringLiteral("statement failed: %1 [%2]").arg(q->lastError().text(), sql.left(200)),
            isBusy(q->lastError()) ||
                (reused && q->lastError().nativeErrorCode() == QLatin1String("0A000")));
    if (changesSchema(sql)) {
        schemaChangedHere();
        return Rows(nullptr, sql, std::move(q), keptSchema_);
    }
    return Rows(this, sql, std::move(q), keptSchema_);
}

QVariant Store::scalar(const QString& sql, const QVariantList& params) {
    Rows q = exec(sql, params);
    return q.next() ? q.value(0) : QVariant();
}

QVariant Store::dateParam(const QDateTime& dt) const {
    if (!dt.isValid()) return QVariant(QMetaType(QMetaType::QString));
    // Fixed-width text with the largest unit first sorts like the time itself: "2027-06-15
    // 08:30:00" comes before "2027-06-15 10:00:00".
    if (dialect_ == Dialect::Sqlite) return dt.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
    return dt;
}

QDateTime Store::dateValue(const QVariant& v) {
    if (v.isNull()) return {};
    if (v.metaType().id() == QMetaType::QDateTime) return v.toDateTime();
    // For example, "2027-06-15 08:30:00.123" becomes "2027-06-15T08:30:00.123", and the first 19
    // characters leave out the fraction.
    QString t = v.toString();
    t.replace(QLatin1Char(' '), QLatin1Char('T'));
    return QDateTime::fromString(t.left(19), Qt::ISODate);
}

void Store::schemaChangedHere() {
    // This connection changed the schema itself (a migration): nothing kept from before may
    // run again, and the version is read anew at the next statement.
    dropKept();
    keptSchema_ = -1;
    schemaChecked_ = false;
}

bool Store::keptUsable() {
    if (!sqlite_) return true;
    const bool autocommit = sqlite3_get_autocommit(sqlite_) != 0;
    if (!schemaChecked_) {
        const int rc = sqlite3_step(schemaVersion_);
        const int version = rc == SQLITE_ROW ? sqlite3_column_int(schemaVersion_, 0) : -1;
        sqlite3_reset(schemaVersion_);
        if (version < 0) return false;
        if (version != keptSchema_) {
            dropKept();
            // The connection still holds the schema it read before: a statement prepared
            // now would be compiled against it and prepared again inside its first step,
            // with other columns than the driver counted (which it does not survive). A
            // read of the schema table makes SQLite load the new one first.
            sqlite3_exec(sqlite_, "SELECT count(*) FROM sqlite_schema", nullptr, nullptr, nullptr);
            keptSchema_ = version;
        }
        // Outside a transaction each statement is a snapshot of its own: checked every time.
        schemaChecked_ = !autocommit;
    }
    return !autocommit;
}

void Store::step(sqlite3_stmt* statement, const char* what) {
    const int rc = sqlite3_step(statement);
    sqlite3_reset(statement);
    if (rc != SQLITE_DONE)
        throw StoreError(QStringLiteral("%1 failed: %2")
                             .arg(QLatin1String(what), QString::fromUtf8(sqlite3_errmsg(sqlite_))),
                         isBusyCode(rc));
}

void Store::begin(bool write) {
    schemaChecked_ = false;
    if (sqlite_) return step(write ? beginWrite_ : begin_, "begin");
    if (!db_.transaction())
        throw StoreError(QStringLiteral("begin failed: %1").arg(db_.lastError().text()),
                         isBusy(db_.lastError()));
}

void Store::commit() {
    schemaChecked_ = false;
    if (sqlite_) return step(commit_, "commit");
    if (!db_.commit())
        throw StoreError(QStringLiteral("commit failed: %1").arg(db_.lastError().text()),
                         isBusy(db_.lastError()));
}

void Store::rollback() {
    schemaChecked_ = false;
    if (sqlite_) {
        // Nothing to undo when a failed COMMIT or the engine already ended the transaction.
        if (!sqlite3_get_autocommit(sqlite_)) {
            sqlite3_step(rollback_);
            sqlite3_reset(rollback_);
        }
        return;
    }
    db_.rollback();
}

Transaction::Transaction(Store& store, Mode mode) : store_(store) {
    // If begin throws, the guard was never constructed, so its destructor does not run and nothing
    // is rolled back.
    store_.begin(mode == Write);
}

Transaction::~Transaction() {
    if (!done_) store_.rollback();
}

void Transaction::commit() {
    // When the commit throws, done_ stays false and the destructor rolls back, so a caller can
    // simply let the exception pass.
    store_.commit();
    done_ = true;
}

}  // namespace af::store
