#pragma once
// SQL functions that the statements of the system use on every database. PostgreSQL gets
// them from a migration; a SQLite connection needs them registered after it opens.
//
//   NVLSTR(a, b): b when a is NULL or the empty text, otherwise a.

#include <QSqlDatabase>

namespace af::store {

// Registers the functions on an open QSQLITE connection. False when the connection is not
// an open SQLite one or the registration fails.
bool registerSqliteFunctions(QSqlDatabase& db);

}  // namespace af::store
