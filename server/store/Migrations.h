#pragma once
// Numbered schema migrations, applied in order at start; MIGRACAO records the numbers
// already applied. Each migration runs in its own transaction with its record.

#include "server/store/Store.h"

namespace af::store {

// Applies every migration not yet recorded. Returns how many ran. Throws StoreError.
int migrate(Store& store);
// The highest migration number this program knows.
int latestMigration();
// How many migrations there are (their numbers may leave gaps).
int migrationCount();

}  // namespace af::store
