#pragma once
// Numbered schema migrations, applied in order at start; MIGRACAO records the numbers
// already applied. Each migration runs in its own transaction with its record.

#include "server/store/Store.h"

#include <QStringList>

namespace af::store {

// Applies every migration not yet recorded. Returns how many ran. Throws StoreError.
int migrate(Store& store);
// The highest migration number this program knows.
int latestMigration();
// How many migrations there are (their numbers may leave gaps).
int migrationCount();

// Tables that hold secrets (password hashes, sessions, log-in attempts; mail and FTP
// secrets belong here too): never readable by the client.
const QStringList& secretTables();

// PostgreSQL: creates (or brings in line) the client's log-in role: SELECT on every table of
// the module but the secret ones, nothing else, sessions read-only by default. `password`
// empty leaves the role's password as it is. Throws StoreError.
void createClientRole(Store& store, const QString& role, const QString& password);

}  // namespace af::store
